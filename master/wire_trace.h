#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace rv::master {

// Which way bytes crossed the port.
enum class WireDirection { Sent, Received };

// One line of a wire trace (rv7316e-cli --trace, rv7316e-monitor --trace),
// as mbpoll -v shows the bytes: the local time with milliseconds, tx or rx,
// and every byte in hex as it crossed the port in one piece:
//   2024-05-01T14:03:07.250+02:00 tx 01 03 00 00 00 08 44 0C
//   2024-05-01T14:03:07.274+02:00 rx 01 03 10 0D 80 ...
std::string WireTraceLine(WireDirection direction, std::span<const std::uint8_t> bytes,
                          std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset);

}  // namespace rv::master

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace rv {

// Running totals of the line errors a serial driver has seen on a port.
struct LineErrorCounts {
    std::uint32_t breaks = 0;
    std::uint32_t framing = 0;
    std::uint32_t overruns = 0;        // characters lost in the UART
    std::uint32_t bufferOverruns = 0;  // characters lost in the driver's buffer
    std::uint32_t parity = 0;
};

// One OnComm event code for each kind of error whose total grew between the
// two readings. The totals may wrap around.
std::vector<int> lineErrorEvents(const LineErrorCounts& before, const LineErrorCounts& now);

// The driver's totals for the open port with this descriptor, or nothing
// where the driver keeps none (a pseudo-terminal) or the system offers no
// such counters (everything but Linux).
std::optional<LineErrorCounts> readLineErrorCounts(std::intptr_t descriptor);

}  // namespace rv

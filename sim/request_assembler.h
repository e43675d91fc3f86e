#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rv::sim {

// Cuts Modbus RTU requests out of the byte stream a serial port delivers.
// A pseudo-terminal has no character timing, so frames are found by their
// CRC instead of by the 3.5-character silence: bytes arrive in any split,
// the console's 00 filler after each read and line garbage sit between
// frames, and whatever precedes a frame with a valid CRC is dropped.
class RequestAssembler {
public:
    void append(std::span<const std::uint8_t> bytes);

    // The next complete request with a valid CRC, removed from the buffer
    // together with every byte before it; none while no complete frame is
    // buffered.
    std::optional<std::vector<std::uint8_t>> next();

    std::size_t buffered() const { return m_buffer.size(); }

private:
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace rv::sim

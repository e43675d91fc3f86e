#include "crc16.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace rv {

namespace {

// The CRC's effect of each byte value, worked out bit by bit once at
// compile time: a byte then costs one look-up instead of eight shifts
// (every request, reply and translated frame is checked or signed).
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::size_t value = 0; value < table.size(); ++value) {
        auto crc = static_cast<std::uint16_t>(value);
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 1U) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (carry)
                crc ^= 0xA001;
        }
        table[value] = crc;
    }
    return table;
}();

}  // namespace

std::uint16_t Crc16Value(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFU]);
    return crc;
}

CrcBytes Crc16(std::span<const std::uint8_t> cmdstring, int j)
{
    const auto count = j < 0 ? std::size_t{0}
                             : std::min(cmdstring.size(), static_cast<std::size_t>(j) + 1);
    const std::uint16_t crc = Crc16Value(cmdstring.first(count));
    return {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
}

bool HasValidCrc(std::span<const std::uint8_t> frame)
{
    if (frame.size() < 3)
        return false;
    const auto body = frame.first(frame.size() - 2);
    const CrcBytes crc = Crc16(body, static_cast<int>(body.size()) - 1);
    return frame[frame.size() - 2] == crc.HiByte && frame[frame.size() - 1] == crc.LoByte;
}

}  // namespace rv

#include "crc16.h"

#include <algorithm>

namespace rv {

std::uint16_t Crc16Value(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 1U) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (carry)
                crc ^= 0xA001;
        }
    }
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

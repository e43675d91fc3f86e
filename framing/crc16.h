#pragma once

#include <cstdint>
#include <span>

namespace rv {

// The two CRC bytes of a Modbus RTU frame. The names are historical: HiByte
// holds CRC bits 0-7 and LoByte bits 8-15. The low-order byte of the CRC comes
// first on the wire, so every frame stores HiByte before LoByte.
struct CrcBytes {
    std::uint8_t HiByte = 0;
    std::uint8_t LoByte = 0;
};

// CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF, no final
// XOR) over the whole span.
std::uint16_t Crc16Value(std::span<const std::uint8_t> bytes);

// CRC-16/MODBUS over cmdstring[0] through cmdstring[j] inclusive. A j outside
// the span is clamped to its last byte; a negative j covers nothing.
CrcBytes Crc16(std::span<const std::uint8_t> cmdstring, int j);

// True when the last two bytes of frame are the CRC of the bytes before them,
// in wire order.
bool HasValidCrc(std::span<const std::uint8_t> frame);

}  // namespace rv

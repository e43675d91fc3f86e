#include "request_frames.h"

#include "crc16.h"
#include "function_codes.h"

#include <algorithm>

namespace rv {

namespace {

// The six header bytes are given; the CRC goes behind them, low byte first.
RequestFrame MakeFrame(std::array<std::uint8_t, 6> header, std::size_t length,
                       int threshold, int pendingCmd)
{
    RequestFrame frame;
    std::copy(header.begin(), header.end(), frame.storage.begin());
    const CrcBytes crc = Crc16(frame.storage, 5);
    frame.storage[6] = crc.HiByte;
    frame.storage[7] = crc.LoByte;
    frame.length = length;
    frame.threshold = threshold;
    frame.pendingCmd = pendingCmd;
    return frame;
}

constexpr std::uint8_t high(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
constexpr std::uint8_t low(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }

// Each reply is collected whole, CRC included, so it can be checked before
// anything of it is shown in a box: a write is answered by its 8-byte echo,
// the address read by one register (station, 3, byte count 2, word, CRC).
constexpr int kEchoReplyLength = 8;
constexpr int kAddressReadReplyLength = 7;

}  // namespace

RequestFrame BuildRegisterRead(std::uint8_t station, std::uint8_t function,
                               std::uint8_t start, std::uint8_t count)
{
    return MakeFrame({station, function, 0, start, 0, count}, 9, 2 * count + 5,
                     kPendingRegisterRead);
}

RequestFrame BuildSettingWrite(std::uint8_t index, std::uint16_t value)
{
    const auto reg = static_cast<std::uint16_t>(kSettingsBaseRegister + 2 * index);
    return MakeFrame({kCommonAddress, kWriteSingleRegister, high(reg), low(reg), high(value), low(value)}, 8,
                     kEchoReplyLength, kPendingAddressOrSetting);
}

RequestFrame BuildAddressChange(std::uint8_t oldAddress, std::uint8_t newAddress)
{
    return MakeFrame({oldAddress, kWriteSingleRegister, high(kAddressRegister), low(kAddressRegister), 0, newAddress},
                     8, kEchoReplyLength, kPendingAddressChange);
}

RequestFrame BuildAddressRead()
{
    return MakeFrame({kCommonAddress, kReadHoldingRegisters, 0, 0, 0, 1}, 8, kAddressReadReplyLength,
                     kPendingAddressOrSetting);
}

RequestFrame BuildStandardRead(std::uint8_t station, std::uint8_t function,
                               std::uint16_t start, std::uint8_t count)
{
    return MakeFrame({station, function, high(start), low(start), 0, count}, 8, 2 * count + 5,
                     kPendingRegisterRead);
}

RequestFrame BuildStationWrite(std::uint8_t station, std::uint16_t reg, std::uint16_t value)
{
    return MakeFrame({station, kWriteSingleRegister, high(reg), low(reg), high(value), low(value)}, 8,
                     kEchoReplyLength, kPendingAddressOrSetting);
}

}  // namespace rv

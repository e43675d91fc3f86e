#pragma once

#include "framing/station_address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace rv {

// Which reply the console is waiting for; the reply decoder interprets the
// received bytes by this code.
inline constexpr int kPendingNone = 0;
inline constexpr int kPendingRegisterRead = 1;
inline constexpr int kPendingAddressChange = 5;
inline constexpr int kPendingAddressOrSetting = 6;

// Setting index 4 writes the same register as the address change.
inline constexpr std::uint16_t kSettingsBaseRegister = 0x0A00;
inline constexpr std::uint16_t kAddressRegister = 0x0A08;

// A request ready to send, with the receive threshold to arm on the link and
// the pending-command code under which its reply is read.
struct RequestFrame {
    std::array<std::uint8_t, 9> storage{};
    std::size_t length = 0;
    int threshold = 0;
    int pendingCmd = kPendingNone;

    std::span<const std::uint8_t> bytes() const { return {storage.data(), length}; }
};

// Function-code read of count registers from start. Nine bytes: the frame is
// followed by a 00 filler that the sensor ignores and that is always sent.
// The threshold is the full reply: address, function, byte count, 2 x count
// data bytes and the CRC.
RequestFrame BuildRegisterRead(std::uint8_t station, std::uint8_t function,
                               std::uint8_t start, std::uint8_t count);

// Function 6 to the universal station on register 0x0A00 + 2 x index.
RequestFrame BuildSettingWrite(std::uint8_t index, std::uint16_t value);

// Function 6 on the address register, sent to the station that holds it now.
RequestFrame BuildAddressChange(std::uint8_t oldAddress, std::uint8_t newAddress);

// Function 3 on register 0 of the universal station; the reply comes from the
// sensor's own address.
RequestFrame BuildAddressRead();

// The requests of a standard Modbus RTU master (the command-line program):
// eight bytes, no filler, to any station. The threshold is the whole reply.
RequestFrame BuildStandardRead(std::uint8_t station, std::uint8_t function,
                               std::uint16_t start, std::uint8_t count);
RequestFrame BuildStationWrite(std::uint8_t station, std::uint16_t reg, std::uint16_t value);

}  // namespace rv

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rv {

// The state the main window keeps for the whole run; nothing of it is saved.
// The names are the ones the sensor's operators and documents use.
struct WindowVariables {
    // Number n of the port selected last, the port named "COMn".
    std::int16_t CommNum = 0;
    // Baud rate written into every line settings text; 9600 after start-up.
    std::int16_t CommRate = 0;
    // CRC bits 0-7 and 8-15 from the last Crc16; HiByte is empty until then.
    std::optional<std::int32_t> HiByte;
    std::uint8_t LoByte = 0;
    // Which reply is awaited: 1 register read, 5 address change, 6 address
    // read or setting write.
    std::int16_t PendingCmd = 0;
    // Hex text of the request being built.
    std::string TxHex;
    // Whether polling ticks may read.
    bool PortReady = false;
    // Serial notifications counted since polling started.
    std::int32_t RxEvents = 0;
};

}  // namespace rv

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rv::sim {

using Bytes = std::vector<std::uint8_t>;

// Holding registers 0-7 in the order the console decodes them. Written here
// on purpose apart from the programs' register map (sensor/register_map.h):
// as the tests' oracle, the simulator must not share the tables it checks.
inline constexpr std::size_t kRegisterCount = 8;
using Registers = std::array<std::uint16_t, kRegisterCount>;

inline constexpr std::size_t kMoisture = 0;     // percent x 100
inline constexpr std::size_t kVoltage = 1;      // raw
inline constexpr std::size_t kScaling = 2;      // range scaling coefficient x 10000
inline constexpr std::size_t kOffset = 3;       // x 100, two's complement
inline constexpr std::size_t kDisplayMax = 4;   // x 100
inline constexpr std::size_t kDisplayMin = 5;   // x 100
inline constexpr std::size_t kDaMax = 6;
inline constexpr std::size_t kDaMin = 7;

// 34.56 %, voltage 100, scaling 1.5, offset -1.23, display 0-100, DA 750-4000.
inline constexpr Registers kDefaultRegisters{3456, 100, 15000, 0xFF85, 10000, 0, 4000, 750};
inline constexpr std::uint8_t kDefaultAddress = 1;
inline constexpr std::uint8_t kBroadcastStation = 0;
// Addresses the sensor accepts for itself; 250 is also the universal station.
inline constexpr std::uint8_t kHighestAddress = 250;

// Drift mode: each answered read moves the moisture by this step, wrapping
// within 0-10000 (0.00-100.00 %), so consecutive readings differ.
inline constexpr std::uint16_t kDriftStep = 7;
inline constexpr std::uint16_t kMoistureLimit = 10000;

enum class ReplyKind { Read, Echo, Exception };

struct Reply {
    ReplyKind kind = ReplyKind::Exception;
    Bytes bytes;             // complete frame with CRC
    std::uint8_t station = 0;  // the sensor's address when it answered
    Registers held{};        // registers 0-7 as they were when the reply was made
};

// DeviceFailure answers a read with exception 04 instead of data, as a
// sensor does when it cannot take the measurement.
enum class ReadMode { Normal, DeviceFailure };

struct SensorSetup {
    std::uint8_t address = kDefaultAddress;
    Registers registers = kDefaultRegisters;
    bool drift = false;
    // Echo writes as if taken, but keep every register and the address as
    // they were: a sensor whose settings are locked.
    bool ignoreWrites = false;
    // Moisture of the answered reads in turn; the last value stays. Empty:
    // the registers (and drift) decide.
    std::vector<std::uint16_t> moistureScript{};
};

// The RV7316E as a Modbus RTU server. It answers its own address and the
// universal station 250; function 3 and 4 read, function 6 writes.
class SensorModel {
public:
    explicit SensorModel(SensorSetup setup = {});

    std::uint8_t address() const { return m_address; }
    const Registers& registers() const { return m_registers; }

    // frame is a complete request whose CRC has been checked. No reply for
    // another station; a broadcast (station 0) is carried out unanswered.
    std::optional<Reply> respond(std::span<const std::uint8_t> frame,
                                 ReadMode mode = ReadMode::Normal);

private:
    Reply read(std::span<const std::uint8_t> frame, ReadMode mode);
    Reply write(std::span<const std::uint8_t> frame);
    Reply exception(std::uint8_t function, std::uint8_t code) const;
    Reply finish(ReplyKind kind, Bytes body) const;
    std::optional<std::uint16_t> registerValue(std::uint16_t reg) const;

    std::uint8_t m_address;
    Registers m_registers;
    bool m_drift;
    bool m_ignoreWrites;
    std::vector<std::uint16_t> m_moistureScript;
    std::size_t m_scriptRead = 0;
};

}  // namespace rv::sim

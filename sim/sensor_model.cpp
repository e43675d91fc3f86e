#include "sensor_model.h"

#include "framing/crc16.h"
#include "framing/function_codes.h"
#include "framing/request_frames.h"

namespace rv::sim {

namespace {

// Function 3, 4 and 6 requests: address, function, two words, CRC.
constexpr std::size_t kFixedRequestLength = 8;
// The most registers one Modbus read may ask for.
constexpr std::uint16_t kMaxReadCount = 125;

// The parameter registers as the console writes them: 0x0A00 + 2 x index.
// Index 4 (0x0A08) is the station address, index 5 (0x0A0A) the DA minimum.
constexpr std::uint16_t kParameterFirst = kSettingsBaseRegister;
constexpr std::uint16_t kParameterLast = kSettingsBaseRegister + 0x0B;
constexpr std::uint16_t kDaMinRegister = kSettingsBaseRegister + 0x0A;

constexpr std::uint16_t word(std::uint8_t high, std::uint8_t low)
{
    return static_cast<std::uint16_t>(high << 8 | low);
}

// Holding register index written through parameter register reg, if any.
std::optional<std::size_t> parameterIndex(std::uint16_t reg)
{
    if (reg == kDaMinRegister)
        return kDaMin;
    if (reg >= kParameterFirst && reg < kAddressRegister && (reg - kParameterFirst) % 2 == 0)
        return kScaling + static_cast<std::size_t>(reg - kParameterFirst) / 2;
    return std::nullopt;
}

}  // namespace

SensorModel::SensorModel(SensorSetup setup)
    : m_address(setup.address), m_registers(setup.registers), m_drift(setup.drift),
      m_ignoreWrites(setup.ignoreWrites), m_moistureScript(std::move(setup.moistureScript))
{
}

std::optional<Reply> SensorModel::respond(std::span<const std::uint8_t> frame, ReadMode mode)
{
    if (frame.size() < 4)
        return std::nullopt;
    const std::uint8_t station = frame[0];
    if (station != m_address && station != kCommonAddress && station != kBroadcastStation)
        return std::nullopt;

    const std::uint8_t function = frame[1];
    Reply reply;
    if (function != kReadHoldingRegisters && function != kReadInputRegisters && function != kWriteSingleRegister)
        reply = exception(function, kIllegalFunction);
    else if (frame.size() != kFixedRequestLength)
        reply = exception(function, kIllegalDataValue);
    else if (function == kWriteSingleRegister)
        reply = write(frame);
    else
        reply = read(frame, mode);

    if (station == kBroadcastStation)
        return std::nullopt;
    return reply;
}

Reply SensorModel::read(std::span<const std::uint8_t> frame, ReadMode mode)
{
    const std::uint8_t function = frame[1];
    const std::uint16_t start = word(frame[2], frame[3]);
    const std::uint16_t count = word(frame[4], frame[5]);
    if (count == 0 || count > kMaxReadCount)
        return exception(function, kIllegalDataValue);

    if (!m_moistureScript.empty()) {
        m_registers[kMoisture] = m_moistureScript[std::min(m_scriptRead, m_moistureScript.size() - 1)];
        ++m_scriptRead;
    }
    Bytes body{m_address, function, static_cast<std::uint8_t>(2 * count)};
    for (std::uint32_t reg = start; reg < std::uint32_t{start} + count; ++reg) {
        const auto value = reg <= 0xFFFF ? registerValue(static_cast<std::uint16_t>(reg))
                                         : std::nullopt;
        if (!value)
            return exception(function, kIllegalDataAddress);
        body.push_back(static_cast<std::uint8_t>(*value >> 8));
        body.push_back(static_cast<std::uint8_t>(*value & 0xFF));
    }
    if (mode == ReadMode::DeviceFailure)
        return exception(function, kServerDeviceFailure);

    Reply reply = finish(ReplyKind::Read, std::move(body));
    if (m_drift)
        m_registers[kMoisture] = static_cast<std::uint16_t>((m_registers[kMoisture] + kDriftStep) %
                                                            (kMoistureLimit + 1));
    return reply;
}

Reply SensorModel::write(std::span<const std::uint8_t> frame)
{
    const std::uint16_t reg = word(frame[2], frame[3]);
    const std::uint16_t value = word(frame[4], frame[5]);
    // The echo comes from the address the request reached, so an address
    // change is answered by the old address before the new one takes effect.
    const std::uint8_t answeringAddress = m_address;

    if (reg == kAddressRegister) {
        if (value < 1 || value > kHighestAddress)
            return exception(frame[1], kIllegalDataValue);
        if (!m_ignoreWrites)
            m_address = static_cast<std::uint8_t>(value);
    } else if (const auto index = parameterIndex(reg)) {
        if (!m_ignoreWrites)
            m_registers[*index] = value;
    } else {
        return exception(frame[1], kIllegalDataAddress);
    }
    return {ReplyKind::Echo, Bytes(frame.begin(), frame.end()), answeringAddress, m_registers};
}

Reply SensorModel::exception(std::uint8_t function, std::uint8_t code) const
{
    return finish(ReplyKind::Exception,
                  {m_address, static_cast<std::uint8_t>(function | kExceptionBit), code});
}

Reply SensorModel::finish(ReplyKind kind, Bytes body) const
{
    const std::uint16_t crc = Crc16Value(body);
    // The low-order byte of the CRC comes first on the wire.
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    return {kind, std::move(body), m_address, m_registers};
}

std::optional<std::uint16_t> SensorModel::registerValue(std::uint16_t reg) const
{
    if (reg < kRegisterCount)
        return m_registers[reg];
    if (reg == kAddressRegister)
        return m_address;
    if (const auto index = parameterIndex(reg))
        return m_registers[*index];
    // The odd registers between the parameters are reserved and read as 0.
    if (reg >= kParameterFirst && reg <= kParameterLast)
        return std::uint16_t{0};
    return std::nullopt;
}

}  // namespace rv::sim

#include "console/command_validation.h"

#include "console/console_texts.h"
#include "framing/numeric_text.h"
#include "sensor/register_map.h"

#include <cmath>
#include <optional>

namespace rv {

namespace {

// The byte a box's whole-number part stands for, if it fits.
std::optional<std::uint8_t> wholeByte(double value)
{
    return ToByte(Int(value));
}

// The window writes setting index i to 0x0A00 + 2 x i, where the register
// map says that setting lives.
constexpr bool settingsWhereTheMapHasThem()
{
    for (const sensor::RegisterRow& sensorRegister : sensor::kRegisters) {
        if (sensorRegister.setting && sensorRegister.setting->writeRegister != kSettingsBaseRegister + 2 * sensorRegister.setting->index)
            return false;
    }
    return true;
}
static_assert(settingsWhereTheMapHasThem());

}  // namespace

std::string_view RefusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::StationFormat:
        return texts::kStationFormat;
    case Refusal::FunctionFormat:
        return texts::kFunctionFormat;
    case Refusal::LengthFormat:
        return texts::kLengthFormat;
    case Refusal::StartFormat:
        return texts::kStartFormat;
    case Refusal::LengthRange:
        return texts::kLengthRange;
    case Refusal::ValueInvalid:
        return texts::kValueInvalid;
    case Refusal::OldAddressFormat:
    case Refusal::OldAddressRange:
        return texts::kOldAddressFormat;
    case Refusal::NewAddressFormat:
        return texts::kNewAddressFormat;
    case Refusal::NewAddressRange:
        return texts::kAddressRange;
    case Refusal::IntervalFormat:
        return texts::kIntervalFormat;
    }
    return texts::kValueInvalid;
}

bool AddressesWereNumbers(Refusal refusal)
{
    return refusal == Refusal::OldAddressRange || refusal == Refusal::NewAddressRange;
}

CheckedRead CheckSingleRead(std::string_view station, std::string_view function,
                            std::string_view start, std::string_view length)
{
    const auto stationValue = ParseNumber(station);
    if (!stationValue)
        return Refusal::StationFormat;
    const auto functionValue = ParseNumber(function);
    if (!functionValue)
        return Refusal::FunctionFormat;
    const auto lengthValue = ParseNumber(length);
    if (!lengthValue)
        return Refusal::LengthFormat;
    const auto startValue = ParseNumber(start);
    if (!startValue)
        return Refusal::StartFormat;
    if (Int(*lengthValue) > 8)
        return Refusal::LengthRange;

    // Every field must fit its byte: a station of 300 must not turn into a
    // broadcast to station 0.
    const auto stationByte = wholeByte(*stationValue);
    if (!stationByte)
        return Refusal::StationFormat;
    const auto functionByte = ToByte(*functionValue);
    if (!functionByte)
        return Refusal::FunctionFormat;
    const auto countByte = wholeByte(*lengthValue);
    if (!countByte)
        return Refusal::LengthRange;
    const auto startByte = wholeByte(*startValue);
    if (!startByte)
        return Refusal::StartFormat;
    const std::optional<ReadRequest> read =
        MakeReadRequest(*stationByte, *startByte, *countByte, *functionByte, ReadForm::Window);
    // Counts up to 8 always make a read; any other is refused as a length.
    if (!read)
        return Refusal::LengthRange;
    return *read;
}

CheckedRequest CheckSettingWrite(int index, std::string_view value)
{
    const sensor::RegisterRow* sensorRegister = sensor::FindSettingRegister(index);
    if (!sensorRegister)
        return Refusal::ValueInvalid;
    const std::optional<float> number = ToSingle(value);
    if (!number || *number > 65535 || *number < -65535)
        return Refusal::ValueInvalid;
    // Scaled in single precision, like the value itself.
    float scaled = *number * static_cast<float>(sensorRegister->scale);
    const bool negative = scaled < 0;
    if (negative)
        scaled += 65536;  // negative parameters go out as two's complement
    std::optional<std::int32_t> word = ToInt32(scaled);
    // A negative value that rounds to zero (-0.004 on the offset) wraps to
    // 65535.5 or more and rounds up to 65536, which is word 0 again.
    if (negative && word == 0x10000)
        word = 0;
    if (!word || *word < 0 || *word > 0xFFFF)
        return Refusal::ValueInvalid;
    return BuildSettingWrite(static_cast<std::uint8_t>(index), static_cast<std::uint16_t>(*word));
}

CheckedRequest CheckAddressChange(std::string_view oldAddress, std::string_view newAddress)
{
    const auto oldValue = ParseNumber(oldAddress);
    if (!oldValue)
        return Refusal::OldAddressFormat;
    const auto newValue = ParseNumber(newAddress);
    if (!newValue)
        return Refusal::NewAddressFormat;
    // The request goes to the old address: station 0 would be a broadcast
    // that every sensor on the line obeys, and 251-255 are no sensor's.
    const double oldWhole = Int(*oldValue);
    if (oldWhole < 1 || oldWhole > 250)
        return Refusal::OldAddressRange;
    // 0 is the Modbus broadcast address: no sensor may take it.
    const double newWhole = Int(*newValue);
    if (newWhole < 1 || newWhole > 250)
        return Refusal::NewAddressRange;
    return BuildAddressChange(static_cast<std::uint8_t>(oldWhole), static_cast<std::uint8_t>(newWhole));
}

CheckedInterval CheckPollInterval(std::string_view text)
{
    const auto value = ParseNumber(text);
    if (!value || Int(*value) < 50 || Int(*value) > 60000)
        return Refusal::IntervalFormat;
    return *ToInt32(*value);
}

}  // namespace rv

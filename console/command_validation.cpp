#include "console/command_validation.h"

#include "console/console_texts.h"
#include "framing/numeric_text.h"

#include <array>
#include <cmath>
#include <optional>

namespace rv {

namespace {

std::string message(std::string_view text)
{
    return std::string(text);
}

// The byte a box's whole-number part stands for, if it fits.
std::optional<std::uint8_t> wholeByte(double value)
{
    return ToByte(Int(value));
}

// Setting values are sent as fixed-point words.
constexpr std::array<float, 6> kSettingScale = {10000, 100, 100, 100, 1, 1};

}  // namespace

CheckedRequest CheckSingleRead(std::string_view station, std::string_view function,
                               std::string_view start, std::string_view length)
{
    const auto stationValue = ParseNumber(station);
    if (!stationValue)
        return message(texts::kStationFormat);
    const auto functionValue = ParseNumber(function);
    if (!functionValue)
        return message(texts::kFunctionFormat);
    const auto lengthValue = ParseNumber(length);
    if (!lengthValue)
        return message(texts::kLengthFormat);
    const auto startValue = ParseNumber(start);
    if (!startValue)
        return message(texts::kStartFormat);
    if (Int(*lengthValue) > 8)
        return message(texts::kLengthRange);

    // Every field must fit its byte: a station of 300 must not turn into a
    // broadcast to station 0.
    const auto stationByte = wholeByte(*stationValue);
    if (!stationByte)
        return message(texts::kStationFormat);
    const auto functionByte = ToByte(*functionValue);
    if (!functionByte)
        return message(texts::kFunctionFormat);
    const auto countByte = wholeByte(*lengthValue);
    if (!countByte)
        return message(texts::kLengthRange);
    const auto startByte = wholeByte(*startValue);
    if (!startByte)
        return message(texts::kStartFormat);
    return BuildRegisterRead(*stationByte, *functionByte, *startByte, *countByte);
}

CheckedRequest CheckSettingWrite(int index, std::string_view value)
{
    if (index < 0 || index >= static_cast<int>(kSettingScale.size()))
        return message(texts::kValueInvalid);
    const std::optional<float> number = ToSingle(value);
    if (!number || *number > 65535 || *number < -65535)
        return message(texts::kValueInvalid);
    // Scaled in single precision, like the value itself.
    float scaled = *number * kSettingScale[static_cast<std::size_t>(index)];
    const bool negative = scaled < 0;
    if (negative)
        scaled += 65536;  // negative parameters go out as two's complement
    std::optional<std::int32_t> word = ToInt32(scaled);
    // A negative value that rounds to zero (-0.004 on the offset) wraps to
    // 65535.5 or more and rounds up to 65536, which is word 0 again.
    if (negative && word == 0x10000)
        word = 0;
    if (!word || *word < 0 || *word > 0xFFFF)
        return message(texts::kValueInvalid);
    return BuildSettingWrite(static_cast<std::uint8_t>(index), static_cast<std::uint16_t>(*word));
}

CheckedRequest CheckAddressChange(std::string_view oldAddress, std::string_view newAddress)
{
    const auto oldValue = ParseNumber(oldAddress);
    if (!oldValue)
        return message(texts::kOldAddressFormat);
    const auto newValue = ParseNumber(newAddress);
    if (!newValue)
        return message(texts::kNewAddressFormat);
    // The request goes to the old address: station 0 would be a broadcast
    // that every sensor on the line obeys, and 251-255 are no sensor's.
    const double oldWhole = Int(*oldValue);
    if (oldWhole < 1 || oldWhole > 250)
        return message(texts::kOldAddressFormat);
    // 0 is the Modbus broadcast address: no sensor may take it.
    const double newWhole = Int(*newValue);
    if (newWhole < 1 || newWhole > 250)
        return message(texts::kAddressRange);
    return BuildAddressChange(static_cast<std::uint8_t>(oldWhole), static_cast<std::uint8_t>(newWhole));
}

CheckedInterval CheckPollInterval(std::string_view text)
{
    const auto value = ParseNumber(text);
    if (!value || Int(*value) < 50 || Int(*value) > 60000)
        return message(texts::kIntervalFormat);
    return *ToInt32(*value);
}

}  // namespace rv

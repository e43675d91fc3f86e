#include "reply/reply_decoder.h"

#include "framing/crc16.h"
#include "framing/function_codes.h"
#include "framing/hex_text.h"
#include "framing/numeric_text.h"
#include "framing/request_frames.h"
#include "sensor/register_map.h"

#include <charconv>
#include <cstdlib>

namespace rv {

namespace {

// Fixed-point text with at least one integer digit and exactly `decimals`
// decimals ("#0.00", "#0.0000"), computed on integers so 0.05 never prints as
// 0.04999.
std::string fixedPoint(int value, int divisor, int decimals)
{
    const int magnitude = std::abs(value);
    // Written in place: every register of every poll comes through here.
    char text[32];
    char* at = text;
    if (value < 0)
        *at++ = '-';
    at = std::to_chars(at, text + sizeof text, magnitude / divisor).ptr;
    *at++ = '.';
    char fraction[16];
    char* fractionEnd = std::to_chars(fraction, fraction + sizeof fraction, magnitude % divisor).ptr;
    const auto digits = static_cast<int>(fractionEnd - fraction);
    std::string result(text, at);
    if (digits < decimals)
        result.append(static_cast<std::size_t>(decimals - digits), '0');
    result.append(fraction, fractionEnd);
    return result;
}

// Where the first word of a read reply lands: start register s fills from
// box (s - 1) x 2, and start 0 (or a box that holds no number) from box 0.
double boxOffset(std::string_view startText)
{
    const std::optional<double> start = ParseNumber(startText);
    if (!start || Int(*start) == 0)
        return 0;
    return (Int(*start) - 1) * 2;
}

void decodeWords(std::span<const std::uint8_t> frame, std::string_view startText,
                 ReplyDisplay& display)
{
    const double base = boxOffset(startText);
    int k = 0;
    for (std::size_t i = 3; i <= std::size_t{frame[2]} + 1; i += 2, ++k) {
        const auto word = static_cast<std::uint16_t>(frame[i] << 8 | frame[i + 1]);
        const double t = k + base;
        if (t < 0 || t >= kValueBoxCount)
            continue;
        if (auto text = RegisterValueText(static_cast<int>(t), word))
            display.values.emplace_back(static_cast<int>(t), std::move(*text));
    }
}

}  // namespace

std::optional<int> RegisterValue(int t, std::uint16_t word)
{
    const sensor::RegisterRow* sensorRegister = sensor::FindRegister(t);
    if (!sensorRegister)
        return std::nullopt;
    return sensor::NumberOf(*sensorRegister, word);
}

std::optional<std::string> RegisterValueText(int t, std::uint16_t word)
{
    const sensor::RegisterRow* sensorRegister = sensor::FindRegister(t);
    if (!sensorRegister)
        return std::nullopt;
    const int value = sensor::NumberOf(*sensorRegister, word);
    if (sensorRegister->decimals == 0)
        return std::to_string(value);
    return fixedPoint(value, sensorRegister->scale, sensorRegister->decimals);
}

AwaitedCommand AwaitedCommandFor(const RequestFrame& frame)
{
    const std::span<const std::uint8_t> request = frame.bytes();
    const std::uint8_t station = request[0];
    const auto reg = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
    const auto value = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
    AwaitedCommand awaited{frame.pendingCmd, {}};
    if (frame.pendingCmd == kPendingAddressChange)
        awaited.reply = AwaitWriteEcho(station, reg, value);
    else if (request[1] == kWriteSingleRegister)
        awaited.reply = AwaitWriteEcho(station, reg, std::nullopt);
    else
        awaited.reply = AwaitRegisterRead(station, request[1], request[5]);
    return awaited;
}

ReplyDisplay DecodeReply(std::span<const std::uint8_t> bytes, const AwaitedCommand& awaited,
                         std::string_view startText)
{
    ReplyDisplay display;
    display.stateText = ReplyText(bytes);
    const ReplyMatch match = FindReply(bytes, awaited.reply);
    display.missing = match.missing;
    if (match.kind == ReplyMatch::Kind::Exception)
        display.exceptionCode = match.exceptionCode;
    if (match.kind != ReplyMatch::Kind::Reply)
        return display;
    const std::span<const std::uint8_t> frame = bytes.subspan(match.offset, match.length);
    switch (awaited.pendingCmd) {
    case kPendingRegisterRead:
        decodeWords(frame, startText, display);
        break;
    case kPendingAddressChange:
        // The echo's value is the new address, in its low byte.
        display.address = std::to_string(frame[5]);
        break;
    case kPendingAddressOrSetting:
        // The station that answered: the sensor's own address for the
        // address read, 250 for a setting echo.
        display.address = std::to_string(frame[0]);
        break;
    default:
        return display;
    }
    display.received = true;
    return display;
}

}  // namespace rv

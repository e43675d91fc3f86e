#include "reply/reply_decoder.h"

#include "framing/crc16.h"
#include "framing/hex_text.h"
#include "framing/numeric_text.h"
#include "framing/request_frames.h"

#include <cstdlib>

namespace rv {

namespace {

// Fixed-point text with at least one integer digit and exactly `decimals`
// decimals ("#0.00", "#0.0000"), computed on integers so 0.05 never prints as
// 0.04999.
std::string fixedPoint(int value, int divisor, int decimals)
{
    const int magnitude = std::abs(value);
    std::string fraction = std::to_string(magnitude % divisor);
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    return (value < 0 ? "-" : "") + std::to_string(magnitude / divisor) + "." + fraction;
}

// Signed parameters travel as two's complement; moisture can only go
// negative by a little, so only words above 20000 read as negative there.
int signedAbove(std::uint16_t word, int threshold)
{
    return word > threshold ? word - 65536 : word;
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
    // An unset register reads as FFFF; show it as 0, not as -0.01.
    if (word == 0xFFFF)
        word = 0;
    switch (t) {
    case 0:
        return signedAbove(word, 20000);
    case 3:
        return signedAbove(word, 32768);
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
        return word;
    default:
        return std::nullopt;
    }
}

std::optional<std::string> RegisterValueText(int t, std::uint16_t word)
{
    const std::optional<int> value = RegisterValue(t, word);
    if (!value)
        return std::nullopt;
    switch (t) {
    case 1:
    case 6:
    case 7:
        return std::to_string(*value);
    case 2:
        return fixedPoint(*value, 10000, 4);
    default:
        return fixedPoint(*value, 100, 2);
    }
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
    else if (request[1] == 6)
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

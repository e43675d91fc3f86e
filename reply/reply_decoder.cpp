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

// The reply of a read holds address, function, byte count, the data and the
// CRC; only a complete frame with a matching CRC is trusted.
bool isCompleteRead(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 3)
        return false;
    const std::size_t frameLength = 3 + std::size_t{bytes[2]} + 2;
    return bytes.size() >= frameLength && HasValidCrc(bytes.first(frameLength));
}

void decodeWords(std::span<const std::uint8_t> bytes, std::string_view startText,
                 ReplyDisplay& display)
{
    const double base = boxOffset(startText);
    int k = 0;
    for (std::size_t i = 3; i <= std::size_t{bytes[2]} + 1; i += 2, ++k) {
        const auto word = static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]);
        const double t = k + base;
        if (t < 0 || t >= kValueBoxCount)
            continue;
        if (auto text = RegisterValueText(static_cast<int>(t), word))
            display.values.emplace_back(static_cast<int>(t), std::move(*text));
    }
}

// A write is answered by its own echo: station, 6, register, value. For the
// address register the new address is the value's low byte.
bool isAddressEcho(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 6 && bytes[1] == 6 && bytes[2] == (kAddressRegister >> 8)
        && bytes[3] == (kAddressRegister & 0xFF);
}

}  // namespace

std::optional<std::string> RegisterValueText(int t, std::uint16_t word)
{
    // An unset register reads as FFFF; show it as 0, not as -0.01.
    if (word == 0xFFFF)
        word = 0;
    switch (t) {
    case 0:
        return fixedPoint(signedAbove(word, 20000), 100, 2);
    case 1:
    case 6:
    case 7:
        return std::to_string(word);
    case 2:
        return fixedPoint(word, 10000, 4);
    case 3:
        return fixedPoint(signedAbove(word, 32768), 100, 2);
    case 4:
    case 5:
        return fixedPoint(word, 100, 2);
    default:
        return std::nullopt;
    }
}

ReplyDisplay DecodeReply(std::span<const std::uint8_t> bytes, int pendingCmd,
                         std::string_view startText)
{
    ReplyDisplay display;
    display.stateText = ReplyText(bytes);
    display.received = true;
    switch (pendingCmd) {
    case kPendingRegisterRead:
        if (isCompleteRead(bytes))
            decodeWords(bytes, startText, display);
        else
            display.received = false;
        break;
    case kPendingAddressChange:
        if (isAddressEcho(bytes))
            display.address = std::to_string(bytes[5]);
        else if (bytes.size() >= 4)
            display.address = std::to_string(bytes[3]);
        break;
    case kPendingAddressOrSetting:
        if (!bytes.empty())
            display.address = std::to_string(bytes[0]);
        break;
    default:
        break;
    }
    return display;
}

}  // namespace rv

/*
 * Parses the text form of serial line settings and works out how long a character lasts on the
 * line. parseLineSettings splits the text at its commas, gives the fields to small parsers and
 * builds a LineFormat when all of them succeed. CharacterTime divides by the baud rate, which
 * parseLineSettings guarantees to be positive; a LineFormat filled in by hand must have one above
 * zero too.
 */
#include "serial/line_settings.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace rv {
namespace {

// Plain decimal digits without a sign or leading zeros.
std::optional<int> parseDecimal(std::string_view field)
{
    if (field.empty() || field.front() < '1' || field.front() > '9')
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // A value too large for int sets the error, and trailing text such as 9600x leaves the end
    // short of the field.
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

std::optional<Parity> parseParity(std::string_view field)
{
    if (field.size() != 1)
        return std::nullopt;
    switch (field.front()) {
    case 'N': case 'n': return Parity::None;
    case 'E': case 'e': return Parity::Even;
    case 'O': case 'o': return Parity::Odd;
    case 'M': case 'm': return Parity::Mark;
    case 'S': case 's': return Parity::Space;
    default: return std::nullopt;
    }
}

std::optional<StopBits> parseStopBits(std::string_view field)
{
    if (field == "1")
        return StopBits::One;
    if (field == "1.5")
        return StopBits::OneAndHalf;
    if (field == "2")
        return StopBits::Two;
    return std::nullopt;
}

}  // namespace

std::optional<LineFormat> parseLineSettings(std::string_view text)
{
    std::array<std::string_view, 4> fields;
    std::size_t count = 0;
    for (;;) {
        const auto comma = text.find(',');
        // Checked before storing, so a fifth field is refused instead of written past the array.
        if (count == fields.size())
            return std::nullopt;
        fields[count++] = text.substr(0, comma);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    if (count != fields.size())
        return std::nullopt;

    const auto baud = parseDecimal(fields[0]);
    const auto parity = parseParity(fields[1]);
    const auto dataBits = parseDecimal(fields[2]);
    const auto stopBits = parseStopBits(fields[3]);
    if (!baud || *baud <= 0 || !parity || !dataBits || *dataBits < 5 || *dataBits > 8 || !stopBits)
        return std::nullopt;
    return LineFormat{*baud, *parity, *dataBits, *stopBits};
}

std::chrono::nanoseconds CharacterTime(const LineFormat& format)
{
    // In half bits, for the stop bits' 1.5.
    int halfBits = 2 * (1 + format.dataBits) + (format.parity == Parity::None ? 0 : 2);
    switch (format.stopBits) {
    case StopBits::One: halfBits += 2; break;
    case StopBits::OneAndHalf: halfBits += 3; break;
    case StopBits::Two: halfBits += 4; break;
    }
    // For 9600,N,8,1 there are 20 half bits, giving 1041666 ns with the fraction dropped. The
    // product, 10000000000 here, needs the 64-bit type.
    return std::chrono::nanoseconds(std::int64_t{500'000'000} * halfBits / format.baudRate);
}

}  // namespace rv

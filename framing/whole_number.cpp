/*
 * Reads unsigned decimal numbers digit by digit, giving nothing at the first character that is not
 * a digit.
 */
#include "framing/whole_number.h"

namespace rv {

std::optional<long> ParseWholeNumber(std::string_view text, WholeRange range)
{
    if (text.empty())
        return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // With highest 250 and value 25, a next digit 0 passes, as 25 is not above 250 / 10, but 1
        // is refused, as 249 / 10 is 24.
        const int digit = c - '0';
        // Beyond the range already: stop before the number can overflow.
        if (value > (range.highest - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (value < range.lowest)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> ParseStation(std::string_view text)
{
    const std::optional<long> value = ParseWholeNumber(text, kStationRange);
    if (!value)
        return std::nullopt;
    // The cast loses nothing, as kStationRange ends at 250.
    return static_cast<std::uint8_t>(*value);
}

}  // namespace rv

#include "framing/whole_number.h"

namespace rv {

std::optional<long> ParseWholeNumber(std::string_view text, WholeRange range)
{
    // Twelve digits cannot overflow a long, and no range here is wider.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < range.lowest || value > range.highest)
        return std::nullopt;
    return value;
}

std::optional<std::uint8_t> ParseStation(std::string_view text)
{
    const std::optional<long> value = ParseWholeNumber(text, kStationRange);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

}  // namespace rv

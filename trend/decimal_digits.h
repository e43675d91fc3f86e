#pragma once

#include <optional>
#include <string_view>

namespace rv {

// text as a number when it is decimal digits alone, at most nine of them
// (no field of a log row, a report's span or a value axis needs more);
// none for a sign, a blank or anything else. Inline and by hand: the log reader calls it a
// dozen times a row, for millions of rows.
inline std::optional<int> DecimalDigits(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace rv

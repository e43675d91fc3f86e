/*
 * Writes single text and number fields for records: two functions return a quoted or escaped copy,
 * two append a number to a string the caller already has.
 */
#include "master/record_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace rv::master {

// A field such as a "b" comes out as "a ""b""", so a reader can tell a quote in the text from the
// closing one.
std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string JsonString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\b':
            quoted += "\\b";
            break;
        case '\f':
            quoted += "\\f";
            break;
        default:
            // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass as
            // control characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + '"';
}

void AppendDecimal(std::string& out, std::uint64_t value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    static_cast<void>(error);  // 24 digits hold any 64-bit number
    out.append(digits, end);
}

void AppendOneDecimal(std::string& out, double value)
{
    // The largest double has 309 digits before the point; sign, point and one decimal bring it to
    // 312 characters, so the conversion fits.
    char text[320];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    static_cast<void>(error);  // 320 characters hold any double so
    out.append(text, std::min<std::size_t>(static_cast<std::size_t>(end - text), 31));
}

}  // namespace rv::master

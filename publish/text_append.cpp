#include "publish/text_append.h"

#include "master/record_fields.h"

#include <algorithm>
#include <charconv>

namespace rv::publish {

void AppendDecimal(std::string& out, std::uint64_t value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    static_cast<void>(error);  // 24 digits hold any 64-bit number
    out.append(digits, end);
}

void AppendOneDecimal(std::string& out, double value)
{
    char text[320];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    static_cast<void>(error);  // 320 characters hold any double so
    out.append(text, std::min<std::size_t>(static_cast<std::size_t>(end - text), 31));
}

void AppendJsonString(std::string& out, std::string_view text)
{
    // A poll's texts (its time, result and values) need no escape: they are
    // copied as they are; only one that needs one is escaped.
    const bool plain = std::ranges::all_of(
        text, [](char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; });
    if (!plain) {
        out += master::JsonString(text);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

}  // namespace rv::publish

#include "publish/text_append.h"

#include "master/record_fields.h"

#include <algorithm>

namespace rv::publish {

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

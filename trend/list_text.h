#pragma once

#include <string>
#include <string_view>

namespace rv {

// What the lists typed into the monitor (addresses, names, alarm limits)
// share: the full-width punctuation a Chinese input method types, and how
// a message quotes the operator's own text.

inline constexpr std::string_view kFullWidthComma = "\xEF\xBC\x8C";   // "，"
inline constexpr std::string_view kFullWidthEquals = "\xEF\xBC\x9D";  // "＝"

// text with every `from` in it replaced by `to`.
std::string ReplacedAll(std::string text, std::string_view from, std::string_view to);

// text in Chinese quotation marks: “text”.
std::string Quoted(std::string_view text);

}  // namespace rv

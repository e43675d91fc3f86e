#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace rv {

// One byte as exactly two uppercase hex digits: 00, 0A, FA.
std::string FormatHex(std::uint8_t bb);

// A request as the operator sees it: every byte followed by a space ("FA 03 ").
std::string RequestText(std::span<const std::uint8_t> bytes);

// A reply as the operator sees it: every byte preceded by a space (" FA 03").
std::string ReplyText(std::span<const std::uint8_t> bytes);

}  // namespace rv

/*
 * Converts frames between spaced hex text and bytes, so test tables and failure messages share one
 * notation.
 */
#pragma once

#include "framing/hex_text.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace rv::testing {

// Frames in the tables are written as the line carries them: "01 03 00 ...".
inline std::vector<std::uint8_t> BytesOf(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream digits{std::string(text)};
    unsigned value = 0;
    // Reading ends at the first text that is not hex, keeping the bytes before it; empty text
    // gives no bytes.
    while (digits >> std::hex >> value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

inline std::string TextOf(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes)
        text += (text.empty() ? "" : " ") + FormatHex(byte);
    return text;
}

}  // namespace rv::testing

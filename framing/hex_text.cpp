/*
 * Turns bytes into the hex text shown to the operator, requests with a space after each byte and
 * replies with one before.
 */
#include "hex_text.h"

namespace rv {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}

std::string FormatHex(std::uint8_t bb)
{
    // The high nibble picks the first digit, the low nibble the second: 0xFA gives F, then A.
    return {kDigits[bb >> 4], kDigits[bb & 0x0F]};
}

std::string RequestText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        text += FormatHex(byte);
        text += ' ';
    }
    return text;
}

std::string ReplyText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        text += ' ';
        text += FormatHex(byte);
    }
    return text;
}

}  // namespace rv

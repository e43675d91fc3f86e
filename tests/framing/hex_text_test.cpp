/*
 * Pins down how frame bytes are written as hex text, from single bytes to whole requests and
 * replies, whose spaces fall on opposite sides of the bytes.
 */
#include "framing/hex_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FormatHex, TwoUppercaseDigits)
{
    const struct {
        std::uint8_t byte;
        const char* text;
    } rows[] = {{0, "00"}, {9, "09"}, {10, "0A"}, {15, "0F"}, {16, "10"}, {0xFA, "FA"}, {255, "FF"}};
    for (const auto& row : rows)
        EXPECT_EQ(rv::FormatHex(row.byte), row.text) << int(row.byte);
}

TEST(HexText, RequestBytesEachFollowedBySpace)
{
    const std::vector<std::uint8_t> read{0x01, 0x03, 0x00, 0x00, 0x00, 0x08, 0x44, 0x0C, 0x00};
    const std::string text = rv::RequestText(read);
    EXPECT_EQ(text, "01 03 00 00 00 08 44 0C 00 ");
    // Nine bytes at three characters each, the last one's trailing space included: 9 * 3 = 27.
    EXPECT_EQ(text.size(), 27U);
}

TEST(HexText, ReplyBytesEachPrecededBySpace)
{
    const std::vector<std::uint8_t> reply{0xFA, 0x03, 0x02};
    EXPECT_EQ(rv::ReplyText(reply), " FA 03 02");
    EXPECT_EQ(rv::ReplyText({}), "");
    EXPECT_EQ(rv::RequestText({}), "");
}

}  // namespace

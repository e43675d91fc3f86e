/*
 * Checks that a settings text of baud rate, parity letter, data bits and stop bits is read in full
 * or refused as a whole, and that a format gives the right time for one character.
 */
#include "serial/line_settings.h"

#include <gtest/gtest.h>

namespace {

using rv::LineFormat;
using rv::Parity;
using rv::StopBits;

TEST(LineSettings, ReadsEveryField)
{
    const struct {
        const char* text;
        LineFormat format;
    } rows[] = {
        {"9600,N,8,1", {9600, Parity::None, 8, StopBits::One}},
        {"19200,E,7,2", {19200, Parity::Even, 7, StopBits::Two}},
        {"1200,O,5,1.5", {1200, Parity::Odd, 5, StopBits::OneAndHalf}},
        {"110,M,6,1", {110, Parity::Mark, 6, StopBits::One}},
        {"115200,S,8,2", {115200, Parity::Space, 8, StopBits::Two}},
        {"9600,n,8,1", {9600, Parity::None, 8, StopBits::One}},
        {"4800,e,8,1", {4800, Parity::Even, 8, StopBits::One}},
    };
    for (const auto& row : rows) {
        const auto format = rv::parseLineSettings(row.text);
        // Stops before the dereference below, since refused text gives no format.
        ASSERT_TRUE(format.has_value()) << row.text;
        EXPECT_EQ(*format, row.format) << row.text;
    }
}

TEST(LineSettings, RefusesMalformedTextWhole)
{
    // No blank, sign or leading zero is let through, and data bits stay within 5 to 8.
    const char* rows[] = {
        "",              "9600",         "9600,N,8",     "9600,N,8,1,",   "9600,N,8,1,1",
        ",N,8,1",        "9600,,8,1",    "9600,N,,1",    "9600,N,8,",     "0,N,8,1",
        "-9600,N,8,1",   "+9600,N,8,1",  "96OO,N,8,1",   "9600.0,N,8,1",  "99999999999,N,8,1",
        "9600,X,8,1",    "9600,NO,8,1",  "9600,N,4,1",   "9600,N,9,1",    "9600,N,08,1",
        "9600,N,8,0",    "9600,N,8,3",   "9600,N,8,1.0", "9600,N,8,1,5",  " 9600,N,8,1",
        "9600, N,8,1",   "9600,N,8,1 ",  "9600;N;8;1",   "09600,N,8,1",
    };
    for (const char* text : rows)
        EXPECT_FALSE(rv::parseLineSettings(text).has_value()) << '"' << text << '"';
}

TEST(LineSettings, CharacterTimeCountsStartParityAndStopBits)
{
    // Start bit, data bits, parity bit if there is one, and stop bits are added up, then divided
    // by the baud rate and cut to whole nanoseconds. At 19200,E,7,2 that is 1 + 7 + 1 + 2 = 11
    // bits, and 11 / 19200 s is 572916.67 ns, so 572916.
    const struct {
        LineFormat format;
        long nanoseconds;
    } rows[] = {
        {{9600, Parity::None, 8, StopBits::One}, 1'041'666},  // 10 bits
        {{19200, Parity::Even, 7, StopBits::Two}, 572'916},   // 11 bits
        {{1200, Parity::Odd, 5, StopBits::OneAndHalf}, 7'083'333},  // 8.5 bits
        {{110, Parity::None, 8, StopBits::One}, 90'909'090},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rv::CharacterTime(row.format).count(), row.nanoseconds) << row.format.baudRate;
}

}  // namespace

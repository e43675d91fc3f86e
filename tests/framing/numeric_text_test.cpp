/*
 * Checks the conversions between typed text, doubles and narrower number types, and the text made
 * for counters. Parsing accepts plain decimal notation with blanks around it and gives an empty
 * optional for other text, whatever the process locale is. The narrowing functions round first and
 * test the range afterwards, so a value just outside a limit may still fit. The tables print the
 * input on failure, which tells their rows apart.
 */
#include "framing/numeric_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>

namespace {

// 1e-400 is below the smallest double and comes out as 0 instead of being refused.
TEST(NumericText, AcceptsDecimalNumbers)
{
    const struct {
        const char* text;
        double value;
    } rows[] = {
        {"0", 0},          {"255", 255},         {"  12  ", 12},     {"\t7", 7},
        {"+3", 3},         {"-1.23", -1.23},     {"1.", 1},          {".5", 0.5},
        {"-.5", -0.5},     {"1e3", 1000},        {"2.5E-1", 0.25},   {"1E+2", 100},
        {"007", 7},        {"60000.6", 60000.6}, {"1e-400", 0},
    };
    for (const auto& row : rows) {
        const auto value = rv::ParseNumber(row.text);
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(value.has_value()) << '"' << row.text << '"';
        EXPECT_DOUBLE_EQ(*value, row.value) << '"' << row.text << '"';
        EXPECT_TRUE(rv::IsNumeric(row.text)) << '"' << row.text << '"';
    }
}

// 1e400 is well formed but too large for a double, and digits outside ASCII do not count as
// digits.
TEST(NumericText, RejectsEverythingElse)
{
    const char* rows[] = {
        "",     "   ",   "+",     "-",     ".",    "+.",   "e3",    "1e",   "1e+",
        "0x10", "&H10",  "1,000", "1 000", "12a",  "abc",  "--1",   "+-1",  "1..2",
        "1.2.3", "1e3.5", "inf",  "nan",   "1e400", "一", "１２",
    };
    for (const char* text : rows)
        EXPECT_FALSE(rv::IsNumeric(text)) << '"' << text << '"';
}

// A C++ locale whose decimal separator is a comma.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three: under this facet a stream would write 65536 as 65.536.
    std::string do_grouping() const override { return "\3"; }
};

// The typed lists of the monitor trim their items with it too: only spaces
// and tabs go, and only around the text.
TEST(NumericText, TrimBlanksTakesSpacesAndTabsAroundTheTextOnly)
{
    const struct {
        const char* text;
        const char* trimmed;
    } rows[] = {
        {"", ""},          {" \t ", ""},       {" \t12\t ", "12"}, {"1 = 北区", "1 = 北区"},
        {"\n3\r", "\n3\r"}, {"\xE3\x80\x80" "3", "\xE3\x80\x80" "3"},  // a full-width space stays
    };
    for (const auto& row : rows)
        EXPECT_EQ(rv::TrimBlanks(row.text), row.trimmed) << '"' << row.text << '"';
}

TEST(NumericText, IgnoresProcessLocale)
{
    // The locale owns the facet it is given.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // The facet reaches C++ streams only; C functions such as strtod follow setlocale. Neither
    // locale may be installed, and then just the C++ half is exercised.
    const bool cLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
    EXPECT_DOUBLE_EQ(rv::ParseNumber("1.5").value(), 1.5);
    EXPECT_FALSE(rv::IsNumeric("1,5"));
    EXPECT_FALSE(rv::IsNumeric("1.000,5"));
    EXPECT_EQ(rv::CounterText(2.5), "2.5");
    EXPECT_EQ(rv::CounterText(65536), "65536");
    std::locale::global(previous);
    if (cLocale)
        std::setlocale(LC_ALL, "C");
}

// Floor, not truncation: -1.5 gives -2 and -0.1 gives -1, where a cast would give -1 and 0.
TEST(NumericText, IntRoundsTowardNegativeInfinity)
{
    const struct {
        double in, out;
    } rows[] = {{1.5, 1}, {-1.5, -2}, {-0.1, -1}, {8.7, 8}, {250.9, 250}, {-2, -2}, {0, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(rv::Int(row.in), row.out) << row.in;
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
// check, so 255.4 fits as 255, 255.5 becomes 256 and fails, and -0.5 becomes 0 and fits.
TEST(NumericText, ToByteRoundsHalfToEvenWithinRange)
{
    const struct {
        double in;
        int out;  // -1: out of range
    } rows[] = {
        {2.5, 2},   {3.5, 4},   {2.4999, 2}, {2.5001, 3}, {0, 0},     {255, 255},
        {255.4, 255}, {255.5, -1}, {254.5, 254}, {256, -1}, {-0.4, 0}, {-0.5, 0},
        {-0.6, -1}, {-1, -1},
    };
    for (const auto& row : rows) {
        const auto byte = rv::ToByte(row.in);
        if (row.out < 0)
            EXPECT_FALSE(byte.has_value()) << row.in;
        else
            EXPECT_EQ(byte, std::optional<std::uint8_t>(row.out)) << row.in;
    }
}

TEST(NumericText, ToInt32RoundsHalfToEvenWithinRange)
{
    // A double holds each 32-bit integer exactly, so kMax and kMax + 1 stay distinct and the limit
    // can be tested to the unit.
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    const struct {
        double in;
        std::optional<std::int32_t> out;
    } rows[] = {
        {60000.5, 60000},   {60000.6, 60001}, {50.5, 50},        {-2.5, -2},
        {-3.5, -4},         {kMax, std::numeric_limits<std::int32_t>::max()},
        {kMax + 0.4, std::numeric_limits<std::int32_t>::max()},  {kMax + 1, std::nullopt},
        {kMin, std::numeric_limits<std::int32_t>::min()},        {kMin - 1, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rv::ToInt32(row.in), row.out) << row.in;
}

TEST(NumericText, ToSingleFailsBeyondFloatRange)
{
    EXPECT_FLOAT_EQ(rv::ToSingle(" -1.23 ").value(), -1.23f);
    EXPECT_FLOAT_EQ(rv::ToSingle("65535.5").value(), 65535.5f);
    // A finite double, yet past the largest float, about 3.4e38.
    EXPECT_FALSE(rv::ToSingle("1e39").has_value());
    EXPECT_FALSE(rv::ToSingle("abc").has_value());
}

// Whole values lose the decimal point, and 1e20 takes the exponent form instead of 21 digits.
TEST(NumericText, CounterTextDropsPointWhenWhole)
{
    const struct {
        double in;
        const char* out;
    } rows[] = {{2, "2"}, {0, "0"}, {65536, "65536"}, {-3, "-3"}, {2.5, "2.5"}, {1e20, "1e+20"}};
    for (const auto& row : rows)
        EXPECT_EQ(rv::CounterText(row.in), row.out) << row.in;
}

}  // namespace

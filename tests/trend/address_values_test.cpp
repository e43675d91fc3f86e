// Names and thresholds per address as the operator types them.

#include "trend/address_values.h"

#include <gtest/gtest.h>

namespace {

using rv::AddressPercents;
using rv::AddressTexts;

// The error is a flag here, so a message can be reworded without touching the rows. Refused rows
// expect an empty map: "1=a,1=b" must not leave the first name behind.
struct TextsRow {
    const char* name;
    const char* text;
    std::map<std::uint8_t, std::string> texts;
    bool error;
};

class Texts : public testing::TestWithParam<TextsRow> {};

// The message is streamed into the last check, so a row refused by mistake shows the parser's
// reason in the failure.
TEST_P(Texts, ParseAsTheOperatorMeansThem)
{
    const AddressTexts parsed = rv::ParseAddressTexts(GetParam().text);
    EXPECT_EQ(parsed.texts, GetParam().texts);
    EXPECT_EQ(!parsed.error.empty(), GetParam().error) << parsed.error;
}

// An item is split at its first equals sign, so "3=a=b" names sensor 3 "a=b". Blanks are trimmed
// at both ends of a name but kept inside it. "3=" keeps an entry for 3 with an empty text, which a
// caller can tell apart from an address that was not mentioned.
INSTANTIATE_TEST_SUITE_P(
    Table, Texts,
    testing::Values(TextsRow{"Empty", "", {}, false},
                    TextsRow{"TwoNamesWithBlanksInside", "1=北区 30cm,2=南区 30cm", {{1, "北区 30cm"}, {2, "南区 30cm"}}, false},
                    TextsRow{"BlanksAroundTrimmed", " 7 =  north  ", {{7, "north"}}, false},
                    TextsRow{"FullWidthCommaAndEquals", "1＝甲，2=乙", {{1, "甲"}, {2, "乙"}}, false},
                    TextsRow{"EqualsInsideTheName", "3=a=b", {{3, "a=b"}}, false},
                    TextsRow{"EmptyNameClears", "3=", {{3, ""}}, false},
                    TextsRow{"TrailingComma", "1=a,", {{1, "a"}}, false},
                    TextsRow{"NoAddress", "north", {}, true},
                    TextsRow{"AddressZero", "0=x", {}, true},
                    TextsRow{"AddressTooHigh", "251=x", {}, true},
                    TextsRow{"AddressTwice", "1=a,1=b", {}, true}),
    [](const auto& row) { return std::string(row.param.name); });

// Values are whole hundredths of a percent, so "18.5" is 1850. An absent default is not the same
// as zero: "3=0" sets 0 for sensor 3 and leaves the default unset.
struct PercentsRow {
    const char* name;
    const char* text;
    std::optional<std::int32_t> all;
    std::map<std::uint8_t, std::int32_t> perAddress;
    bool error;
};

class Percents : public testing::TestWithParam<PercentsRow> {};

TEST_P(Percents, ParseAsTheOperatorMeansThem)
{
    const AddressPercents parsed = rv::ParseAddressPercents(GetParam().text);
    EXPECT_EQ(parsed.all, GetParam().all);
    EXPECT_EQ(parsed.perAddress, GetParam().perAddress);
    EXPECT_EQ(!parsed.error.empty(), GetParam().error) << parsed.error;
}

// A third decimal is refused instead of rounded, as 18.125 has no exact value in hundredths. The
// upper bound is inclusive: 100 gives 10000 and 100.01 is an error. With two defaults, "20,25",
// neither is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, Percents,
    testing::Values(PercentsRow{"OneForAll", "20", 2000, {}, false},
                    PercentsRow{"OneDecimal", "18.5", 1850, {}, false},
                    PercentsRow{"DefaultAndOverrides", "20,3=15,4=18.25", 2000, {{3, 1500}, {4, 1825}}, false},
                    PercentsRow{"OnlyOverrides", "3=0", std::nullopt, {{3, 0}}, false},
                    PercentsRow{"Hundred", "100", 10000, {}, false},
                    PercentsRow{"AboveHundred", "100.01", std::nullopt, {}, true},
                    PercentsRow{"ThreeDecimals", "18.125", std::nullopt, {}, true},
                    PercentsRow{"Negative", "-1", std::nullopt, {}, true},
                    PercentsRow{"PointWithoutDigits", "18.", std::nullopt, {}, true},
                    PercentsRow{"NotANumber", "3=dry", std::nullopt, {}, true},
                    PercentsRow{"TwoDefaults", "20,25", std::nullopt, {}, true}),
    [](const auto& row) { return std::string(row.param.name); });

// The lookup takes the address's own value first, then the default, and gives nothing when both
// are absent, as for 4 in "3=15". The text checks cover the two traps of splitting hundredths:
// 1805 leaves a remainder of 5 that must be padded to "05", and -123 divides into -1 and -23,
// where the sign must appear once.
TEST(Percents, OverrideWinsOverTheDefault)
{
    const AddressPercents parsed = rv::ParseAddressPercents("20,3=15");
    EXPECT_EQ(parsed.valueFor(3), 1500);
    EXPECT_EQ(parsed.valueFor(4), 2000);
    EXPECT_EQ(rv::ParseAddressPercents("3=15").valueFor(4), std::nullopt);
    EXPECT_EQ(rv::PercentText(1805), "18.05");
    EXPECT_EQ(rv::PercentText(-123), "-1.23");
}

}  // namespace

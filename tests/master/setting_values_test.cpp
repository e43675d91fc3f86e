// The word a setting writes, and the values the command line refuses before
// anything goes onto the line.

#include "master/setting_values.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

namespace {

struct WordRow {
    const char* name;
    const char* setting;
    double value;
    // Lifts the range check and nothing else: max 120 becomes 12000, but a value the register
    // could not give back is still refused.
    bool force;
    // The word, or the start of the refusal.
    std::variant<std::uint16_t, std::string> expected;
};

void PrintTo(const WordRow& row, std::ostream* out)
{
    *out << row.name;
}

class SettingWords : public testing::TestWithParam<WordRow> {};

TEST_P(SettingWords, WordOrRefusal)
{
    const auto setting = rv::master::FindSetting(GetParam().setting);
    // Stops here on an unknown name, since the next line dereferences the optional.
    ASSERT_TRUE(setting);
    const auto result = rv::master::SettingWord(*setting, GetParam().value, GetParam().force);
    // The type held in expected picks the branch: a number means the word must be written, a
    // string means a refusal.
    if (const auto* word = std::get_if<std::uint16_t>(&GetParam().expected)) {
        // Checked before std::get, which throws on the other alternative. The streamed text is
        // evaluated only when the check fails, and then the refusal is there to read.
        ASSERT_TRUE(std::holds_alternative<std::uint16_t>(result))
            << rv::master::RefusalText(std::get<rv::master::SettingRefusal>(result));
        EXPECT_EQ(std::get<std::uint16_t>(result), *word);
    } else {
        ASSERT_TRUE(std::holds_alternative<rv::master::SettingRefusal>(result)) << std::get<std::uint16_t>(result);
        // The refusal is compared in full, so a change of its wording fails here.
        EXPECT_EQ(rv::master::RefusalText(std::get<rv::master::SettingRefusal>(result)),
                  std::get<std::string>(GetParam().expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingWords,
    testing::Values(
        WordRow{"ScaleAsTheWindowWritesIt", "scale", 1.5, false, std::uint16_t{0x3A98}},
        WordRow{"ScaleLowestEdge", "scale", 0.2, false, std::uint16_t{2000}},
        WordRow{"OffsetWrapsNegative", "offset", -1.23, false, std::uint16_t{0xFF85}},
        WordRow{"OffsetHundredthsFromBinaryFraction", "offset", 0.29, false, std::uint16_t{29}},
        WordRow{"MaxHundred", "max", 100, false, std::uint16_t{10000}},
        WordRow{"MinZero", "min", 0, false, std::uint16_t{0}},
        WordRow{"ScaleAboveRange", "scale", 7, false, std::string("scale 7 is outside 0.20-6.0 (--force writes it anyway)")},
        WordRow{"OffsetBelowRange", "offset", -10.01, false,
                std::string("offset -10.01 is outside -10.00-10.00 (--force writes it anyway)")},
        WordRow{"ForcedOutOfRange", "max", 120, true, std::uint16_t{12000}},
        WordRow{"TooManyDecimals", "scale", 1.23456, false,
                std::string("scale 1.23456 has more decimals than its register holds (four): it would read back as 1.2346")},
        WordRow{"ForceDoesNotWriteAnotherValue", "min", 0.005, true,
                std::string("min 0.005 has more decimals than its register holds (two): it would read back as 0.00")},
        WordRow{"BeyondTheSignRule", "offset", 327.69, true,
                std::string("offset 327.69 does not fit in its register: it would read back as -327.67")},
        WordRow{"AllOnesReadsAsZero", "max", 655.35, true,
                std::string("max 655.35 does not fit in its register: it would read back as 0.00")},
        WordRow{"BeyondSixteenBits", "scale", 7, true, std::string("scale 7 does not fit in its register")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Settings, OnlyTheFourParametersAreSettable)
{
    for (const char* name : {"scale", "offset", "max", "min"})
        EXPECT_TRUE(rv::master::FindSetting(name)) << name;
    // Names match exactly, so a capital letter or an empty name finds nothing.
    for (const char* name : {"moisture", "da_max", "Scale", ""})
        EXPECT_FALSE(rv::master::FindSetting(name)) << name;
    EXPECT_EQ(rv::master::SettingRegister(*rv::master::FindSetting("min")), 0x0A06);
}

}  // namespace

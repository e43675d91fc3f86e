/*
 * Checks a strict parser of unsigned whole numbers, which takes a text and an allowed range and
 * gives the value or an empty optional. A table runs texts against several ranges, and a second
 * test fixes the limits of station numbers.
 */
#include "framing/whole_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The one grammar both command lines read their whole numbers with.
struct WholeRow {
    const char* name;
    std::string text;
    // Both ends belong to the range: 1 and 600000 pass for the timeout, 0 and 600001 do not.
    rv::WholeRange range;
    std::optional<long> value;
};

class WholeNumbers : public testing::TestWithParam<WholeRow> {};

TEST_P(WholeNumbers, TakeDigitsWithinTheRangeOnly)
{
    EXPECT_EQ(rv::ParseWholeNumber(GetParam().text, GetParam().range), GetParam().value);
}

// Signs and blanks are refused even beside a good digit, unlike in ParseNumber, which takes both.
// Leading zeros add nothing to the value, so a text's length cannot serve as the overflow test:
// the long row ending in 42 passes, while the row of nines fails.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeNumbers,
    testing::Values(WholeRow{"Lowest", "1", rv::kTimeoutMsRange, 1},
                    WholeRow{"Highest", "600000", rv::kTimeoutMsRange, 600000},
                    WholeRow{"BelowTheRange", "0", rv::kTimeoutMsRange, std::nullopt},
                    WholeRow{"AboveTheRange", "600001", rv::kTimeoutMsRange, std::nullopt},
                    WholeRow{"ZeroRetries", "0", rv::kRetriesRange, 0},
                    WholeRow{"LeadingZeros", "007", rv::kRetriesRange, 7},
                    WholeRow{"Empty", "", rv::kRetriesRange, std::nullopt},
                    WholeRow{"Sign", "+5", rv::kRetriesRange, std::nullopt},
                    WholeRow{"MinusZero", "-0", rv::kRetriesRange, std::nullopt},
                    WholeRow{"LeadingBlank", " 5", rv::kRetriesRange, std::nullopt},
                    WholeRow{"TrailingBlank", "5 ", rv::kRetriesRange, std::nullopt},
                    WholeRow{"Exponent", "1e3", rv::kTimeoutMsRange, std::nullopt},
                    WholeRow{"Decimal", "1.0", rv::kTimeoutMsRange, std::nullopt},
                    WholeRow{"Hex", "0x10", rv::kTimeoutMsRange, std::nullopt},
                    WholeRow{"FullWidthDigit", "\xEF\xBC\x95", rv::kRetriesRange, std::nullopt},
                    // Digits that would overflow a long are beyond the range first.
                    WholeRow{"LongerThanALong", "99999999999999999999999", {0, 2147483647}, std::nullopt},
                    WholeRow{"HighestLong", "2147483647", {0, 2147483647}, 2147483647},
                    WholeRow{"ManyLeadingZeros", "0000000000000000000042", rv::kStationRange, 42}),
    [](const auto& row) { return std::string(row.param.name); });

// The range is inclusive; 0 and 251 are the nearest values outside it.
TEST(Stations, AreOneTo250)
{
    EXPECT_EQ(rv::ParseStation("1"), 1);
    EXPECT_EQ(rv::ParseStation("250"), 250);
    EXPECT_EQ(rv::ParseStation("0"), std::nullopt);
    EXPECT_EQ(rv::ParseStation("251"), std::nullopt);
}

}  // namespace

// The texts a report and the chart's axes are given in: a fixed value
// range, a length of time and a span of a past run in its own offsets.

#include "trend/report_span.h"
#include "trend/value_axis.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct RangeRow {
    const char* name;
    const char* text;
    // In hundredths; nullopt where the text is to be refused.
    std::optional<rv::ValueRange> range;
};

class ValueRanges : public testing::TestWithParam<RangeRow> {};

TEST_P(ValueRanges, ReadAsHundredthsOrRefused)
{
    EXPECT_EQ(rv::ParseValueRange(GetParam().text), GetParam().range);
}

// Values are scaled by 100, so 12.5 becomes 1250 and a third decimal has no place. The outermost
// ends, -45535 and 20000, are the lowest and highest values a register word can be read as. The
// low end must be strictly below the high one, and a space is refused rather than skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueRanges,
    testing::Values(RangeRow{"Whole", "0,60", rv::ValueRange{0, 6000}},
                    RangeRow{"Decimals", "12.5,37.25", rv::ValueRange{1250, 3725}},
                    RangeRow{"Negative", "-5,100", rv::ValueRange{-500, 10000}},
                    RangeRow{"RegisterEnds", "-455.35,200", rv::ValueRange{-45535, 20000}},
                    RangeRow{"PastTheRegister", "0,200.01", std::nullopt},
                    RangeRow{"Equal", "30,30", std::nullopt},
                    RangeRow{"UpsideDown", "60,0", std::nullopt},
                    RangeRow{"ThreeDecimals", "0,60.125", std::nullopt},
                    RangeRow{"OneNumber", "60", std::nullopt},
                    RangeRow{"Blank", " 0,60", std::nullopt},
                    RangeRow{"Empty", ",", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

struct FixedRow {
    const char* name;
    rv::ValueRange range;
    int ticks;
};

class FixedRanges : public testing::TestWithParam<FixedRow> {};

TEST_P(FixedRanges, SetTheAxisExactlyInRoundStepsWhereTheyFit)
{
    rv::TrendFrame frame;
    // Ends that no row uses, so the test passes only if both are overwritten.
    frame.low = 2000;
    frame.high = 2100;
    rv::FixValueRange(frame, GetParam().range);
    EXPECT_EQ(frame.low, GetParam().range.low);
    EXPECT_EQ(frame.high, GetParam().range.high);
    EXPECT_EQ(frame.ticks, GetParam().ticks);
}

// Ticks count both ends, and steps run from the low end, which need not be a multiple of the step:
// 1250 to 3750 in steps of 500 gives 6. The axis keeps the given ends even where no round step
// fits, so 0 to 3700 is split into five equal parts of 740.
INSTANTIATE_TEST_SUITE_P(Table, FixedRanges,
                         testing::Values(FixedRow{"TensOfPercent", {0, 6000}, 7},  // steps of 10 %
                                         FixedRow{"Hundred", {0, 10000}, 6},       // 20 %
                                         FixedRow{"Quarters", {1250, 3750}, 6},    // 5 %
                                         FixedRow{"NoRoundStep", {0, 3700}, 6}),
                         [](const auto& row) { return std::string(row.param.name); });

struct DurationRow {
    const char* name;
    const char* text;
    std::optional<std::int64_t> ms;
};

class Durations : public testing::TestWithParam<DurationRow> {};

TEST_P(Durations, ReadAsMillisecondsOrRefused)
{
    EXPECT_EQ(rv::ParseDurationMs(GetParam().text), GetParam().ms);
}

// The limit is on the number, not on the length of time: 100000s is refused although it is little
// more than a day, while 99999d passes. That product needs 64 bits, hence the LL. Zero, a missing
// unit and a fraction are refused.
INSTANTIATE_TEST_SUITE_P(Table, Durations,
                         testing::Values(DurationRow{"Seconds", "90s", 90'000}, DurationRow{"Minutes", "30m", 1'800'000},
                                         DurationRow{"Hours", "6h", 21'600'000},
                                         DurationRow{"Days", "7d", 604'800'000},
                                         DurationRow{"Most", "99999d", 99999LL * 86'400'000},
                                         DurationRow{"Zero", "0h", std::nullopt},
                                         DurationRow{"NoUnit", "6", std::nullopt},
                                         DurationRow{"OtherUnit", "6w", std::nullopt},
                                         DurationRow{"TooMany", "100000s", std::nullopt},
                                         DurationRow{"Fraction", "1.5h", std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

// A log written at +08:00: its wall-clock times name moments eight hours
// earlier in UTC, whatever the zone of the machine reading it.
constexpr std::int64_t kMay1Utc = 1714521600000;  // 2024-05-01T00:00:00Z
constexpr std::int64_t kHourMs = 3'600'000;

struct SpanRow {
    const char* name;
    const char* text;
    // The expected ends are UTC milliseconds, and the end itself belongs to the span.
    std::optional<rv::ReportSpan> span;
};

class ReportSpans : public testing::TestWithParam<SpanRow> {};

TEST_P(ReportSpans, ReadInTheLogsOffset)
{
    rv::LogOffsets offsets;
    // The moment is given in UTC milliseconds but the offset in minutes. It applies from local
    // midnight on 1 May, the earliest time named in the accepted rows.
    offsets.add(kMay1Utc - 8 * kHourMs, 8 * 60);
    EXPECT_EQ(rv::ParseReportSpan(GetParam().text, offsets), GetParam().span);
}

// Local 06:00 on 1 May is 22:00 UTC the day before, hence kMay1Utc minus two hours. A date alone
// means midnight as the start and the day's last millisecond as the end, so the same date twice
// covers exactly one day, from minus 8 h to plus 16 h less 1 ms. Impossible dates and hours are
// refused instead of being carried over, and so is an offset written in the text, since the log
// supplies it.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportSpans,
    testing::Values(SpanRow{"Minutes", "2024-05-01T06:00,2024-05-01T18:00",
                            rv::ReportSpan{kMay1Utc - 2 * kHourMs, kMay1Utc + 10 * kHourMs}},
                    SpanRow{"SpaceAndSeconds", "2024-05-01 06:00:30,2024-05-01 06:01:00",
                            rv::ReportSpan{kMay1Utc - 2 * kHourMs + 30'000, kMay1Utc - 2 * kHourMs + 60'000}},
                    // A date alone as the end: to that day's last millisecond.
                    SpanRow{"Days", "2024-05-01,2024-05-07",
                            rv::ReportSpan{kMay1Utc - 8 * kHourMs, kMay1Utc + 7 * 24 * kHourMs - 8 * kHourMs - 1}},
                    SpanRow{"OneDay", "2024-05-01,2024-05-01",
                            rv::ReportSpan{kMay1Utc - 8 * kHourMs, kMay1Utc + 16 * kHourMs - 1}},
                    SpanRow{"EndBeforeStart", "2024-05-02,2024-05-01T12:00", std::nullopt},
                    SpanRow{"Hour24", "2024-05-01T24:00,2024-05-02", std::nullopt},
                    SpanRow{"February30", "2024-02-30,2024-03-01", std::nullopt},
                    SpanRow{"OneTime", "2024-05-01", std::nullopt},
                    SpanRow{"WithAnOffset", "2024-05-01T06:00+08:00,2024-05-02", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// The chart's clock for a past run: its times and the axis title in the
// offsets the rows were written in, across a change of daylight saving.

#include "monitor/chart_clock.h"

#include <gtest/gtest.h>

namespace {

// Berlin's spring change: +01:00 until 2024-03-31T01:00Z, +02:00 after.
constexpr std::int64_t kChange = 1711846800000;
constexpr std::int64_t kHourMs = 3'600'000;

rv::ChartClock berlin()
{
    rv::LogOffsets offsets;
    offsets.add(kChange - 2 * kHourMs, 60);
    offsets.add(kChange, 120);
    return rv::ChartClock(offsets);
}

struct ClockRow {
    const char* name;
    std::int64_t fromMs;
    std::int64_t toMs;
    const char* firstTime;  // fromMs as the clock reads it
    const char* title;
};

class LogClock : public testing::TestWithParam<ClockRow> {};

TEST_P(LogClock, ReadsInTheRowsOffsetsAndSaysWhichInTheTitle)
{
    const rv::ChartClock clock = berlin();
    EXPECT_EQ(clock.at(GetParam().fromMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
              QString::fromUtf8(GetParam().firstTime));
    EXPECT_EQ(clock.axisTitle(GetParam().fromMs, GetParam().toMs), QString::fromUtf8(GetParam().title));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogClock,
    testing::Values(ClockRow{"Winter", kChange - 2 * kHourMs, kChange - kHourMs, "2024-03-31 00:00", "时间 (UTC+01:00)"},
                    ClockRow{"Summer", kChange, kChange + kHourMs, "2024-03-31 03:00", "时间 (UTC+02:00)"},
                    ClockRow{"AcrossTheChange", kChange - kHourMs, kChange + kHourMs, "2024-03-31 01:00",
                             "时间 (UTC+01:00 / UTC+02:00)"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(OffsetText, SignsHoursAndMinutes)
{
    EXPECT_EQ(rv::OffsetText(8 * 3600), QStringLiteral("UTC+08:00"));
    EXPECT_EQ(rv::OffsetText(-(5 * 3600 + 30 * 60)), QStringLiteral("UTC-05:30"));
    EXPECT_EQ(rv::OffsetText(0), QStringLiteral("UTC+00:00"));
}

}  // namespace

/*
 * Checks how recorded polls become a chart frame. Trends are filled through record(), then framed
 * either by a named span or between two chosen times, and the tests look at the time axis, the
 * value axis and the points drawn. The value axis is also checked by itself through RoundScale,
 * whose rows explain several of the expected frames.
 */
#include "trend/sensor_trend.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr std::int64_t kStart = 1'798'000'000'000;
constexpr std::int64_t kMinute = 60'000;

struct FrameRow {
    const char* name;
    rv::TrendSpan span;
    std::int64_t runMs;  // polls once a second from kStart for this long
    // The marker takes the place of a real 0xFFFF word, so these rows cannot express a reading of
    // that word.
    std::vector<std::uint16_t> words;  // repeated over the run; 0xFFFF a timeout
    std::int64_t fromMs;
    std::int64_t toMs;
    std::int32_t low;
    std::int32_t high;
};

class TrendFraming : public ::testing::TestWithParam<FrameRow> {};

TEST_P(TrendFraming, SetsTheAxes)
{
    const FrameRow& row = GetParam();
    rv::SensorTrend trend(1);
    std::size_t i = 0;
    // The end is included, so a run of 0 ms still records one poll, as the first row needs.
    for (std::int64_t t = kStart; t <= kStart + row.runMs; t += 1000, ++i) {
        const std::uint16_t word = row.words[i % row.words.size()];
        if (word == 0xFFFF)
            trend.record(t, rv::PollOutcome::Timeout);
        else
            trend.record(t, rv::PollOutcome::Reading, word);
    }
    const rv::TrendFrame frame = rv::FrameTrends({&trend}, row.span, kStart, kStart + row.runMs, 500);
    EXPECT_EQ(frame.fromMs, row.fromMs);
    EXPECT_EQ(frame.toMs, row.toMs);
    EXPECT_EQ(frame.low, row.low);
    EXPECT_EQ(frame.high, row.high);
    // One entry for each trend passed in, even when the trend holds nothing but timeouts.
    ASSERT_EQ(frame.lines.size(), 1u);
}

// The value axis leaves a margin round the readings and then rounds outward. A flat 3000 is framed
// as 2940 to 3060, the scale ValueScaling expects for 2950 to 3050; 3000 and 5000 give 2500 to
// 5500, as 2900 to 5100 do there. The margin does not cross 0 or 10000 by itself: only readings
// below zero, such as 0xFFF0 read as -16, take the axis under 0.
INSTANTIATE_TEST_SUITE_P(
    Table, TrendFraming,
    ::testing::Values(
        FrameRow{"first_poll_gets_room", rv::TrendSpan::Recent, 0, {3000}, kStart, kStart + 10'000, 2940, 3060},
        FrameRow{"young_run_shown_whole", rv::TrendSpan::Recent, 3 * kMinute, {3000, 5000}, kStart,
                 kStart + 3 * kMinute, 2500, 5500},
        FrameRow{"old_run_shows_ten_minutes", rv::TrendSpan::Recent, 120 * kMinute, {3000, 5000},
                 kStart + 110 * kMinute, kStart + 120 * kMinute, 2500, 5500},
        FrameRow{"whole_run_on_request", rv::TrendSpan::WholeRun, 120 * kMinute, {3000, 5000}, kStart,
                 kStart + 120 * kMinute, 2500, 5500},
        FrameRow{"timeouts_do_not_pull_to_zero", rv::TrendSpan::Recent, 60'000, {4000, 0xFFFF, 4200}, kStart,
                 kStart + 60'000, 3950, 4250},
        FrameRow{"only_timeouts_show_full_scale", rv::TrendSpan::Recent, 10'000, {0xFFFF}, kStart, kStart + 10'000,
                 0, 10000},
        FrameRow{"wrapped_moisture_stays_within_full_scale", rv::TrendSpan::Recent, 60'000, {9990, 10, 5000}, kStart,
                 kStart + 60'000, 0, 10000},
        FrameRow{"margin_stops_at_full_scale", rv::TrendSpan::Recent, 60'000, {9800, 9950}, kStart, kStart + 60'000,
                 9750, 10000},
        FrameRow{"margin_stops_at_zero", rv::TrendSpan::Recent, 60'000, {20, 300}, kStart, kStart + 60'000, 0, 400},
        FrameRow{"values_below_zero_get_their_margin", rv::TrendSpan::Recent, 60'000, {0xFFF0, 3000}, kStart,
                 kStart + 60'000, -500, 3500}),
    [](const auto& row) { return std::string(row.param.name); });

struct ScaleRow {
    const char* name;
    std::int32_t low;
    std::int32_t high;
    rv::ValueScale scale;
};

class ValueScaling : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(ValueScaling, RoundsOutwardToWholeSteps)
{
    EXPECT_EQ(rv::RoundScale(GetParam().low, GetParam().high), GetParam().scale);
}

// The third number of a scale counts its ticks with both ends: 2500 to 5500 in steps of 500 makes
// 7, and -150 to 50 in steps of 50 makes 5. Equal ends still get a step of 1, so the axis never
// has zero height.
INSTANTIATE_TEST_SUITE_P(Table, ValueScaling,
                         ::testing::Values(ScaleRow{"full_scale", 0, 10000, {0, 10000, 6}},
                                           ScaleRow{"steps_of_five", 2900, 5100, {2500, 5500, 7}},
                                           ScaleRow{"steps_of_two", 2950, 3050, {2940, 3060, 7}},
                                           ScaleRow{"below_zero", -120, 30, {-150, 50, 5}},
                                           ScaleRow{"flat_line_gets_a_step", 100, 100, {100, 101, 2}},
                                           ScaleRow{"far_below_zero", -45535, -45000, {-45600, -45000, 7}}),
                         [](const auto& row) { return std::string(row.param.name); });

// A span chosen on the chart: the polls themselves while a pixel column
// holds a few, the run's overview once it would hold more, with the
// points bounded and a peak kept either way.
TEST(FrameTrendsBetween, DrawsTheChosenSpanAtBoundedCost)
{
    rv::SensorTrend trend(1);
    constexpr std::int64_t kPolls = 2 * 24 * 3600;
    // A whole number of seconds after kStart, so exactly one poll, number 108,000, falls on it and
    // carries the 9999. The others stay between 3000 and 3049.
    constexpr std::int64_t kPeak = kStart + 30 * 3600 * 1000;
    for (std::int64_t i = 0; i < kPolls; ++i) {
        const std::int64_t t = kStart + i * 1000;
        trend.record(t, rv::PollOutcome::Reading, static_cast<std::uint16_t>(t == kPeak ? 9999 : 3000 + i % 50));
    }
    const auto points = [](const rv::TrendFrame& frame) {
        std::vector<rv::TrendPoint> all;
        // Only one trend is framed, so its lines are at index 0. Joining them loses the breaks,
        // which do not matter here as each poll has a reply.
        for (const rv::TrendPolyline& line : frame.lines.at(0))
            all.insert(all.end(), line.begin(), line.end());
        return all;
    };
    // 60 polls before the peak, the peak and 60 after it: 121 polls for 500 columns, few enough to
    // be drawn one by one.
    const rv::TrendFrame minutes = rv::FrameTrendsBetween({&trend}, kPeak - 60'000, kPeak + 60'000, 500);
    const std::vector<rv::TrendPoint> close = points(minutes);
    ASSERT_EQ(close.size(), 121u) << "every poll of two minutes";
    EXPECT_EQ(close.front(), (rv::TrendPoint{kPeak - 60'000, 3000 + (30 * 3600 - 60) % 50}));
    EXPECT_EQ(minutes.high, 10000);

    // A day holds 86,400 polls, about 173 for each of the 500 columns, so the points must come
    // from the overview.
    const rv::TrendFrame day = rv::FrameTrendsBetween({&trend}, kStart + 12 * 3600'000, kStart + 36 * 3600'000, 500);
    const std::vector<rv::TrendPoint> far = points(day);
    EXPECT_LE(far.size(), 4u * 500);
    EXPECT_TRUE(std::any_of(far.begin(), far.end(), [](rv::TrendPoint p) { return p.timeMs == kPeak && p.value == 9999; }));
    // The overview's columns have their own boundaries, so the outermost points may lie up to one
    // column outside the span asked for.
    EXPECT_GE(far.front().timeMs, kStart + 12 * 3600'000 - trend.overview().columnMs());
    EXPECT_LE(far.back().timeMs, kStart + 36 * 3600'000 + trend.overview().columnMs());
}

TEST(SensorTrend, RecordsOutcomesIntoHistoryAndStatistics)
{
    rv::SensorTrend trend(7);
    EXPECT_FALSE(trend.polled());
    trend.record(kStart, rv::PollOutcome::Reading, 3456);
    trend.record(kStart + 1000, rv::PollOutcome::Timeout);
    trend.record(kStart + 2000, rv::PollOutcome::Error);
    EXPECT_EQ(trend.history().size(), 3u);
    // A timeout and an error leave the same gap in the history. Only the statistics and the last
    // outcome tell them apart.
    EXPECT_TRUE(trend.history().at(1).gap);
    EXPECT_TRUE(trend.history().at(2).gap);
    EXPECT_EQ(trend.lastOutcome(), rv::PollOutcome::Error);
    EXPECT_EQ(trend.statistics().replies(), 1u);
    EXPECT_EQ(trend.statistics().timeouts(), 1u);
    EXPECT_EQ(trend.statistics().errors(), 1u);
}

}  // namespace

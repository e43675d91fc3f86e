/*
 * Checks how polls are reduced to a bounded number of points for drawing without losing peaks,
 * dips or breaks. Columns come from two sources, ColumnsOf, which reads a stored history, and
 * TrendOverview, which takes samples as they arrive, and DrawColumns turns either into polylines.
 * The tables fix the exact points for small inputs; the later tests run long inputs through the
 * overview and compare it with columns filled directly.
 */
#include "trend/trend_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

namespace {

using rv::TrendPoint;
using Lines = std::vector<rv::TrendPolyline>;

constexpr std::int64_t kStart = 1'798'000'000'000;
constexpr std::uint16_t kGap = 0xFFFF;  // marks a timeout in the rows below

// Polls one second apart from kStart; kGap is a poll without a reply.
rv::SensorHistory historyOf(const std::vector<std::uint16_t>& words)
{
    rv::SensorHistory history;
    std::int64_t t = kStart;
    for (std::uint16_t word : words) {
        // The word is wrapped in an optional because nullopt and a plain integer have no common
        // type for the conditional.
        history.append(t, word == kGap ? std::nullopt : std::optional(word));
        t += 1000;
    }
    return history;
}

TrendPoint at(int second, std::int32_t value)
{
    return {kStart + second * 1000, value};
}

struct ColumnRow {
    const char* name;
    std::vector<std::uint16_t> words;
    std::size_t columns;
    Lines lines;
};

class ColumnDrawing : public ::testing::TestWithParam<ColumnRow> {};

// Ten polls over the given number of columns spanning exactly those ten
// seconds.
TEST_P(ColumnDrawing, DrawsTheseLines)
{
    const ColumnRow& row = GetParam();
    const rv::SensorHistory history = historyOf(row.words);
    // The time of the last poll, which the range includes. A row needs at least one word, or this
    // would lie before kStart.
    const std::int64_t last = kStart + static_cast<std::int64_t>(row.words.size() - 1) * 1000;
    EXPECT_EQ(rv::DrawColumns(rv::ColumnsOf(history, kStart, last, row.columns)), row.lines);
}

// A run of up to four replies in a column is drawn poll by poll. A longer one keeps its first,
// lowest, highest and last reply in time order, and a reply with two of these parts is drawn once:
// 10 to 50 leaves two points, while 10, 11, 900, 12 to 16 leaves three. With several breaks in one
// column, the first and last runs stay separate and those between are joined, so 20, 90 and 30
// form one line across their timeouts.
INSTANTIATE_TEST_SUITE_P(
    Table, ColumnDrawing,
    ::testing::Values(
        ColumnRow{"fewer_polls_than_columns_exact", {10, 20, 30, 40}, 100,
                  {{at(0, 10), at(1, 20), at(2, 30), at(3, 40)}}},
        ColumnRow{"four_polls_in_a_column_exact", {10, 20, 30, 40}, 1,
                  {{at(0, 10), at(1, 20), at(2, 30), at(3, 40)}}},
        ColumnRow{"timeout_breaks_the_line_not_to_zero", {10, 20, kGap, 40, 50}, 100,
                  {{at(0, 10), at(1, 20)}, {at(3, 40), at(4, 50)}}},
        ColumnRow{"five_polls_in_a_column_keep_their_ends", {10, 20, 30, 40, 50}, 1,
                  {{at(0, 10), at(4, 50)}}},
        ColumnRow{"peak_inside_a_column_survives", {10, 11, 900, 12, 13, 14, 15, 16}, 1,
                  {{at(0, 10), at(2, 900), at(7, 16)}}},
        ColumnRow{"dip_inside_a_column_survives", {500, 501, 502, 3, 504, 505}, 1,
                  {{at(0, 500), at(3, 3), at(5, 505)}}},
        ColumnRow{"gap_inside_a_column_kept", {10, 20, 30, kGap, 40, 50, 60}, 1,
                  {{at(0, 10), at(1, 20), at(2, 30)}, {at(4, 40), at(5, 50), at(6, 60)}}},
        ColumnRow{"middle_runs_merge_between_outer_breaks",
                  {10, kGap, 20, kGap, 90, kGap, 30, kGap, 40}, 1,
                  {{at(0, 10)}, {at(2, 20), at(4, 90), at(6, 30)}, {at(8, 40)}}},
        ColumnRow{"leading_and_trailing_timeouts", {kGap, kGap, 10, 20, kGap}, 100,
                  {{at(2, 10), at(3, 20)}}},
        ColumnRow{"lone_reply_between_timeouts", {kGap, 10, kGap}, 100, {{at(1, 10)}}},
        ColumnRow{"only_timeouts", {kGap, kGap, kGap}, 2, {}},
        ColumnRow{"negative_readings", {0xFFF0, 5}, 10, {{at(0, -16), at(1, 5)}}},
        ColumnRow{"lines_join_across_columns", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2,
                  {{at(0, 1), at(4, 5), at(5, 6), at(9, 10)}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ColumnsOf, TakesOnlyTheRangeAsked)
{
    // Both ends belong to the range: seconds 2 to 4 give three polls. A range after the last poll
    // gives no line at all.
    const rv::SensorHistory history = historyOf({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(rv::DrawColumns(rv::ColumnsOf(history, kStart + 2000, kStart + 4000, 10)),
              (Lines{{at(2, 3), at(3, 4), at(4, 5)}}));
    EXPECT_EQ(rv::DrawColumns(rv::ColumnsOf(history, kStart + 10'000, kStart + 20'000, 10)), Lines{});
}

// Draws points and the extremes of what went in, over every line.
std::pair<std::int32_t, std::int32_t> extremes(const Lines& lines)
{
    // Starting from the opposite limits lets the first point set both; without any points the
    // limits come back unchanged.
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = std::numeric_limits<std::int32_t>::min();
    for (const auto& line : lines)
        for (TrendPoint point : line) {
            low = std::min(low, point.value);
            high = std::max(high, point.value);
        }
    return {low, high};
}

TEST(TrendOverview, ShortRunIsDrawnExactly)
{
    rv::TrendOverview overview;
    const rv::SensorHistory history = historyOf({10, 20, kGap, 40});
    history.forEach(0, history.size(), [&](const rv::TrendSample& s) { overview.add(s); });
    EXPECT_EQ(rv::DrawColumns(overview.columnsFor(800)),
              (Lines{{at(0, 10), at(1, 20)}, {at(3, 40)}}));
}

// A day at one poll a second with one spike, one dip and one minute without
// replies: the overview stays bounded and none of them is lost.
TEST(TrendOverview, ADayStaysBoundedAndKeepsPeaksAndGaps)
{
    rv::TrendOverview overview;
    // A fixed seed repeats the same noise on each run. At 20 either way it stays far from 9000 and
    // 100, so those two can only come from the spike and the dip.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-20, 20);
    constexpr int kDay = 86'400;
    for (int i = 0; i < kDay; ++i) {
        rv::TrendSample sample{kStart + std::int64_t{i} * 1000, 3000 + noise(random), false};
        if (i == 40'000)
            sample.value = 9000;
        if (i == 70'001)
            sample.value = 100;
        if (i >= 50'000 && i < 50'060)
            sample.gap = true;
        overview.add(sample);
    }
    EXPECT_LE(overview.columns().size(), rv::TrendOverview::kColumns);
    const Lines lines = rv::DrawColumns(overview.columnsFor(700));
    // A 700th of the day is about 123 s, longer than the minute without replies, so the break has
    // to survive even inside a single column.
    EXPECT_EQ(lines.size(), 2u) << "the minute without replies is a break";
    EXPECT_EQ(extremes(lines), std::make_pair(100, 9000));
    std::size_t points = 0;
    for (const auto& line : lines)
        points += line.size();
    EXPECT_LE(points, 700u * 4);
    // The missing minute runs from 50,000 s to 50,060 s after kStart, so these limits place the
    // break where the replies stopped.
    EXPECT_GT(lines[0].back().timeMs, kStart + 49'000'000);
    EXPECT_LT(lines[1].front().timeMs, kStart + 50'200'000);
}

// The overview agrees with columns computed from the history on the same
// boundaries, for any mix of replies and timeouts.
TEST(TrendOverview, MatchesColumnsFromTheHistory)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(0, 10000);
    std::bernoulli_distribution timeout(0.2);
    rv::SensorHistory history;
    rv::TrendOverview overview;
    for (int i = 0; i < 20'000; ++i) {
        const std::int64_t t = kStart + std::int64_t{i} * 250;
        const std::optional<std::uint16_t> word =
            timeout(random) ? std::nullopt : std::optional(static_cast<std::uint16_t>(value(random)));
        history.append(t, word);
        // The overview gets the sample as the history stored it, so both sides start from the same
        // decoded values.
        overview.add(history.at(history.size() - 1));
    }
    const std::size_t columns = overview.columns().size();
    const std::int64_t span = overview.columnMs() * static_cast<std::int64_t>(columns);
    std::vector<rv::TrendColumn> direct(columns);
    history.forEach(0, history.size(), [&](const rv::TrendSample& s) {
        // The overview's first column starts at the first sample, here kStart, so whole column
        // widths since then give the index.
        direct[static_cast<std::size_t>((s.timeMs - kStart) / overview.columnMs())].add(s);
    });
    EXPECT_GT(span, 0);
    EXPECT_EQ(rv::DrawColumns(overview.columns()), rv::DrawColumns(direct));
}

}  // namespace

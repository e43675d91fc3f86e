/*
 * Checks how a run of polls is stored and how it is summed up. The history tests append times with
 * raw register words, or nullopt for a poll without a reply, and read them back as signed samples
 * by index, by time or over a range. The statistics test feeds outcomes one by one and needs no
 * history.
 */
#include "trend/run_statistics.h"
#include "trend/sensor_history.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using rv::TrendSample;

constexpr std::int64_t kStart = 1'798'000'000'000;  // an afternoon in 2026, in ms

struct WordRow {
    const char* name;
    std::optional<std::uint16_t> word;
    TrendSample expected;
};

class HistoryWords : public ::testing::TestWithParam<WordRow> {};

TEST_P(HistoryWords, ReadBackAsTheWindowShowsThem)
{
    rv::SensorHistory history;
    history.append(kStart, GetParam().word);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.at(0), GetParam().expected);
}

// A word above 20000 stands for itself minus 65536: 20001 gives -45535, and 0xFFF0, which is
// 65520, gives -16. 0xFFFF is the exception: it reads as 0, yet still counts as a reply. Only
// nullopt sets the gap flag.
INSTANTIATE_TEST_SUITE_P(
    Table, HistoryWords,
    ::testing::Values(WordRow{"moisture", 3456, {kStart, 3456, false}},
                      WordRow{"zero", 0, {kStart, 0, false}},
                      WordRow{"unset_register_reads_zero_not_gap", 0xFFFF, {kStart, 0, false}},
                      WordRow{"highest_positive", 20000, {kStart, 20000, false}},
                      WordRow{"above_20000_is_negative", 20001, {kStart, -45535, false}},
                      WordRow{"small_negative", 0xFFF0, {kStart, -16, false}},
                      WordRow{"gap", std::nullopt, {kStart, 0, true}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SensorHistory, KeepsOrderAcrossBlocksAndFindsTimes)
{
    rv::SensorHistory history;
    // Two full blocks and a started third, so the reads have to cross from block to block.
    const std::size_t count = rv::SensorHistory::kBlockPoints * 2 + 10;
    for (std::size_t i = 0; i < count; ++i) {
        const auto t = kStart + static_cast<std::int64_t>(i) * 1000;
        if (i % 97 == 0)
            history.append(t, std::nullopt);
        else
            history.append(t, static_cast<std::uint16_t>(i % 10000));
    }
    ASSERT_EQ(history.size(), count);
    for (std::size_t i : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, count - 1}) {
        const TrendSample sample = history.at(i);
        EXPECT_EQ(sample.timeMs, kStart + static_cast<std::int64_t>(i) * 1000) << i;
        EXPECT_EQ(sample.gap, i % 97 == 0) << i;
        if (!sample.gap) {
            EXPECT_EQ(sample.value, static_cast<std::int32_t>(i % 10000)) << i;
        }
    }
    // The result is the first index whose time is not before the one asked: a millisecond after
    // poll 4095 gives 4096, and a time past the last poll gives the size.
    EXPECT_EQ(history.lowerBound(kStart - 1), 0u);
    EXPECT_EQ(history.lowerBound(kStart + 4096 * 1000), 4096u);
    EXPECT_EQ(history.lowerBound(kStart + 4096 * 1000 - 1), 4096u);
    EXPECT_EQ(history.lowerBound(kStart + 4095 * 1000 + 1), 4096u);
    EXPECT_EQ(history.lowerBound(kStart + static_cast<std::int64_t>(count) * 1000), count);

    std::size_t visited = 0;
    // The end index is left out: 4090 to 4099 makes ten samples.
    history.forEach(4090, 4100, [&](const TrendSample& sample) {
        EXPECT_EQ(sample, history.at(4090 + visited));
        ++visited;
    });
    EXPECT_EQ(visited, 10u);
}

TEST(SensorHistory, ClockSetBackKeepsTheOrder)
{
    rv::SensorHistory history;
    history.append(kStart, 1);
    // A time a minute before the previous poll is stored as that poll's time, so times never run
    // backwards, while the reading itself is kept.
    history.append(kStart - 60'000, 2);
    EXPECT_EQ(history.at(1).timeMs, kStart);
    EXPECT_EQ(history.at(1).value, 2);
}

TEST(SensorHistory, PauseLongerThanABlockCanSpanStartsANewBlock)
{
    rv::SensorHistory history;
    // About 24.9 days. The limit is widened to 64 bits before the addition, which would overflow
    // in 32.
    const std::int64_t later = kStart + std::int64_t{std::numeric_limits<std::int32_t>::max()} + 5000;
    history.append(kStart, 1);
    history.append(later, 2);
    history.append(later + 1000, 3);
    EXPECT_EQ(history.at(0).timeMs, kStart);
    EXPECT_EQ(history.at(1).timeMs, later);
    EXPECT_EQ(history.at(2).timeMs, later + 1000);
    EXPECT_EQ(history.at(2).value, 3);
    EXPECT_EQ(history.lowerBound(later), 1u);
}

// A day at one poll a second, the size the monitor promises to hold.
TEST(SensorHistory, ADayTakesAFewBytesAPoint)
{
    rv::SensorHistory history;
    constexpr std::size_t kDay = 86'400;
    for (std::size_t i = 0; i < kDay; ++i)
        history.append(kStart + static_cast<std::int64_t>(i) * 1000, 4000);
    // 604,800 bytes for the day. A 64-bit time for each point would alone take 691,200.
    EXPECT_LE(history.memoryBytes(), kDay * 7);
    history.clear();
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(history.lowerBound(kStart), 0u);
}

TEST(RunStatistics, CountsReadingsTimeoutsAndErrors)
{
    rv::RunStatistics statistics;
    EXPECT_FALSE(statistics.current());
    EXPECT_FALSE(statistics.min());
    EXPECT_FALSE(statistics.mean());

    statistics.addReading(3456);
    statistics.addReading(-120);
    statistics.addTimeout();
    EXPECT_FALSE(statistics.current()) << "a sensor that stopped answering has no current value";
    statistics.addReading(3500);
    statistics.addError();
    statistics.addReading(100);

    EXPECT_EQ(statistics.current(), 100);
    EXPECT_EQ(statistics.min(), -120);
    EXPECT_EQ(statistics.max(), 3500);
    // Only the four replies count: 6936 / 4 = 1734. Taking the timeout and the error as zeros
    // would give 1156.
    EXPECT_DOUBLE_EQ(*statistics.mean(), (3456 - 120 + 3500 + 100) / 4.0);
    EXPECT_EQ(statistics.replies(), 4u);
    EXPECT_EQ(statistics.timeouts(), 1u);
    EXPECT_EQ(statistics.errors(), 1u);
}

}  // namespace

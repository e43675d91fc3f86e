/*
 * Checks which poll is found for a moment on a chart's time axis. Each row asks about a moment
 * before, between or after the same four polls, with a reach in milliseconds, and expects a
 * sample, a gap or nothing.
 */
#include "trend/sample_near.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t kStart = 1'798'000'000'000;

struct NearRow {
    const char* name;
    std::int64_t atMs;  // from kStart
    std::int64_t reachMs;
    std::optional<rv::TrendSample> expected;
};

class SampleNearing : public ::testing::TestWithParam<NearRow> {};

// Polls at 0 s (30.00 %), 1 s (a gap), 2 s (31.00 %) and 5 s (32.00 %).
TEST_P(SampleNearing, FindsThePollUnderThePointer)
{
    rv::SensorHistory history;
    history.append(kStart, 3000);
    history.append(kStart + 1000, std::nullopt);
    history.append(kStart + 2000, 3100);
    history.append(kStart + 5000, 3200);
    const NearRow& row = GetParam();
    EXPECT_EQ(rv::SampleNear(history, kStart + row.atMs, row.reachMs), row.expected);
}

// Between two polls the nearer one is found whatever the reach: 3600 is 1600 from the poll at 2000
// and 1400 from the one at 5000. Before the first poll the reach alone decides. After the last,
// the larger of the reach and the last spacing, here 3000, applies: 7900 is 2900 past it and
// found, 8100 is 3100 past it and not, and 9900 needs the reach of 5000.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleNearing,
    ::testing::Values(NearRow{"on_a_poll", 2000, 0, rv::TrendSample{kStart + 2000, 3100, false}},
                      NearRow{"nearer_to_the_earlier", 400, 0, rv::TrendSample{kStart, 3000, false}},
                      NearRow{"nearer_to_the_gap", 600, 0, rv::TrendSample{kStart + 1000, 0, true}},
                      NearRow{"far_between_polls_still_the_nearer", 3600, 0, rv::TrendSample{kStart + 5000, 3200, false}},
                      NearRow{"before_the_first_within_reach", -300, 500, rv::TrendSample{kStart, 3000, false}},
                      NearRow{"before_the_first_beyond_reach", -600, 500, std::nullopt},
                      NearRow{"after_the_last_within_its_spacing", 7900, 0, rv::TrendSample{kStart + 5000, 3200, false}},
                      NearRow{"after_the_last_beyond_spacing_and_reach", 8100, 1000, std::nullopt},
                      NearRow{"after_the_last_within_reach", 9900, 5000, rv::TrendSample{kStart + 5000, 3200, false}}),
    [](const auto& row) { return std::string(row.param.name); });

// With no polls there is neither a neighbour nor a spacing to measure from, so the answer is empty
// even with a reach.
TEST(SampleNear, NothingBeforeAnyPoll)
{
    EXPECT_EQ(rv::SampleNear(rv::SensorHistory{}, kStart, 1000), std::nullopt);
}

}  // namespace

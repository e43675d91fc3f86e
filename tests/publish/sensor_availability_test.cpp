// When a sensor's availability changes: after N misses in a row, back at
// the next answer, and never said twice.

#include "publish/sensor_availability.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <vector>

namespace {

struct AvailabilityRow {
    const char* name;
    // How many misses in a row it takes before a sensor is said to be offline; one fewer leaves it
    // as it was.
    int missedPolls;
    std::vector<bool> answered;
    // What observe() says after each poll.
    std::vector<std::optional<bool>> said;
};

void PrintTo(const AvailabilityRow& row, std::ostream* out)
{
    *out << row.name;
}

class Availability : public testing::TestWithParam<AvailabilityRow> {};

TEST_P(Availability, Changes)
{
    const AvailabilityRow& row = GetParam();
    rv::publish::SensorAvailability availability(row.missedPolls);
    // Both lists are indexed by the same poll number, so unequal lengths must end the test before
    // the loop reads past the shorter one.
    ASSERT_EQ(row.answered.size(), row.said.size());
    for (std::size_t i = 0; i < row.answered.size(); ++i)
        EXPECT_EQ(availability.observe(5, row.answered[i]), row.said[i]) << "poll " << i;
}

constexpr std::nullopt_t kNone = std::nullopt;

// In the row with a limit of 2, each miss brings the count to 1 and the following answer clears
// it, so after the first true nothing more is said.
INSTANTIATE_TEST_SUITE_P(
    Runs, Availability,
    testing::Values(
        AvailabilityRow{"FirstAnswerIsOnlineOnce", 3, {true, true}, {true, kNone}},
        AvailabilityRow{"OfflineAtTheThirdMiss", 3, {true, false, false, false, false}, {true, kNone, kNone, false, kNone}},
        AvailabilityRow{"AnAnswerBetweenMissesStartsTheCountAgain", 2, {true, false, true, false, true},
                        {true, kNone, kNone, kNone, kNone}},
        AvailabilityRow{"BackOnlineAtTheNextAnswer", 1, {true, false, true}, {true, false, true}},
        AvailabilityRow{"SilentFromTheStartGoesOffline", 2, {false, false, false}, {kNone, false, kNone}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Availability, KnownListsOnlySensorsWithAState)
{
    rv::publish::SensorAvailability availability(2);
    availability.observe(1, true);
    // One miss is below the limit of 2, so sensor 2 has no state yet, while sensor 3 reaches the
    // limit with its second miss.
    availability.observe(2, false);
    availability.observe(3, false);
    availability.observe(3, false);
    const std::vector<std::pair<std::uint8_t, bool>> expected{{1, true}, {3, false}};
    EXPECT_EQ(availability.known(), expected);
}

}  // namespace

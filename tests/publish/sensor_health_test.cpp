// A sensor's health as its state says it, and the line's state.

#include "publish/sensor_health.h"

#include <gtest/gtest.h>

namespace {

// A sensor's health over a run: failures in a row start over at a good
// poll, those since the start never do, an exception is a failure.
TEST(SensorHealth, CountsFailuresAndKeepsTheLastGoodTime)
{
    rv::publish::SensorHealth health;
    const auto first = health.observe(2, false, "t1");
    EXPECT_EQ(first.failedInRow, 1U);
    EXPECT_FALSE(first.lastGood);
    health.observe(2, true, "t2");
    health.observe(2, false, "t3");
    const auto last = health.observe(2, false, "t4");
    EXPECT_EQ(last.failedInRow, 2U);
    EXPECT_EQ(last.failedTotal, 3U);
    EXPECT_EQ(last.lastGood, "t2");
    EXPECT_EQ(health.observe(3, true, "t5").failedTotal, 0U);
}

TEST(SensorHealth, TheFieldsFollowTheStatesOwn)
{
    rv::publish::Health health{1, 4, std::nullopt};
    EXPECT_EQ(rv::publish::WithHealth(R"({"address":1})", health),
              R"({"address":1,"failed_in_row":1,"failed_total":4,"last_good":null})");
    health.lastGood = "2024-05-01T14:03:07.250+02:00";
    EXPECT_EQ(rv::publish::WithHealth(R"({"address":1})", health),
              R"({"address":1,"failed_in_row":1,"failed_total":4,"last_good":"2024-05-01T14:03:07.250+02:00"})");
    EXPECT_EQ(rv::publish::LineStateJson(3, 0), R"({"spool":3,"dropped":0})");
}

}  // namespace

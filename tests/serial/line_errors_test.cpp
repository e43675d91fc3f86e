/*
 * Compares two snapshots of a line's error totals and expects one event for each kind that
 * changed, in a fixed order.
 */
#include "serial/line_errors.h"

#include "serial/serial_link.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using rv::LineErrorCounts;

TEST(LineErrors, ReportsEachKindWhoseTotalGrew)
{
    // Five different totals, so a comparison that mixes up two fields shows.
    const LineErrorCounts before{3, 5, 7, 11, 13};
    // Overrun grows by 2 and parity by 7, yet each gives a single event: growth is reported, not
    // counted.
    const struct {
        const char* name;
        LineErrorCounts now;
        std::vector<int> events;
    } rows[] = {
        {"nothing new", {3, 5, 7, 11, 13}, {}},
        {"break", {4, 5, 7, 11, 13}, {rv::kCommEventBreak}},
        {"framing", {3, 6, 7, 11, 13}, {rv::kCommEventFrame}},
        {"UART overrun", {3, 5, 9, 11, 13}, {rv::kCommEventOverrun}},
        {"driver buffer overrun", {3, 5, 7, 12, 13}, {rv::kCommEventRxOver}},
        {"parity", {3, 5, 7, 11, 20}, {rv::kCommEventRxParity}},
        {"all at once",
         {4, 6, 8, 12, 14},
         {rv::kCommEventBreak, rv::kCommEventFrame, rv::kCommEventOverrun, rv::kCommEventRxOver,
          rv::kCommEventRxParity}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rv::lineErrorEvents(before, row.now), row.events) << row.name;
}

TEST(LineErrors, TotalsThatWrapStillCount)
{
    constexpr auto kTop = std::numeric_limits<std::uint32_t>::max();
    const LineErrorCounts before{0, kTop, 0, 0, 0};
    // One error past the top brings the total to 0, so the newer value is the smaller one; a test
    // for greater would miss it.
    const LineErrorCounts now{0, 0, 0, 0, 0};
    EXPECT_EQ(rv::lineErrorEvents(before, now), std::vector<int>{rv::kCommEventFrame});
}

}  // namespace

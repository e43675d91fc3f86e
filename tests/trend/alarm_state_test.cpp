// A sensor's alarms driven by scripted sequences of polls: each row is a
// sequence and the changes it must give, so a flapping alarm, a missed end
// or a silence counted from the wrong moment fails its own row.

#include "trend/alarm_state.h"

#include <gtest/gtest.h>

#include <ostream>

namespace rv {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of AlarmChange; in the unnamed namespace below, failures would not use it.
void PrintTo(const AlarmChange& change, std::ostream* out)
{
    *out << AlarmEventName(change.kind, change.started) << '@' << change.timeMs;
    // The start of a silence has no reading, so the value is left out instead of dereferencing an
    // empty optional.
    if (change.value)
        *out << '=' << *change.value;
}

}  // namespace rv

namespace {

using rv::AlarmChange;
using rv::AlarmKind;
using rv::AlarmLimits;

constexpr std::int64_t kMinute = 60'000;

// A poll every second from time 0: a reading, or none.
using Polls = std::vector<std::optional<std::int32_t>>;

// A poll's position in the list is its time in seconds, so the entry at index 3 is observed at
// 3000 ms. The times in the expected changes follow from that.
struct SequenceRow {
    const char* name;
    AlarmLimits limits;
    Polls polls;
    std::vector<AlarmChange> changes;
};

class Sequences : public testing::TestWithParam<SequenceRow> {};

// One state object lives through the whole row, because whether a poll starts or ends an alarm
// depends on the polls before it. Changes are collected from every poll in order and compared as a
// whole, so an extra change fails the row as surely as a missing one.
TEST_P(Sequences, GiveTheirChanges)
{
    rv::AlarmState state(0);
    std::vector<AlarmChange> changes;
    for (std::size_t i = 0; i < GetParam().polls.size(); ++i) {
        const auto time = static_cast<std::int64_t>(i) * 1000;
        for (const AlarmChange& change : state.observe(time, GetParam().polls[i], GetParam().limits))
            changes.push_back(change);
    }
    EXPECT_EQ(changes, GetParam().changes);
}

// The fields are the dry limit, the wet limit and the silence limit. The first two are in
// hundredths of a percent, the third in milliseconds, and an empty one switches that alarm off.
const AlarmLimits kDry20{2000, std::nullopt, std::nullopt};
const AlarmLimits kWet40{std::nullopt, 4000, std::nullopt};

// Start and end thresholds are 100 hundredths apart so that noise at the limit gives one alarm:
// with dry at 2000, 1999 starts it, 2050 and 2099 leave it on, 2100 ends it. One poll can give two
// changes, listed dry before wet whether they start or end. Silence starts when the limit is
// reached exactly. In SilenceFromTheLastReading the poll at 4000 ms is 1000 ms after a reading;
// counted from the start it would pass 2500 and raise a false alarm.
INSTANTIATE_TEST_SUITE_P(
    Table, Sequences,
    testing::Values(
        SequenceRow{"NoLimitsNoAlarms", {}, {0, 10000, std::nullopt}, {}},
        SequenceRow{"AtTheDryThresholdIsNotDry", kDry20, {2000, 2000}, {}},
        SequenceRow{"DryStartsBelowAndEndsOnePercentAbove",
                    kDry20,
                    {2100, 1999, 2050, 2099, 2100, 2100},
                    {{AlarmKind::Dry, true, 1000, 1999}, {AlarmKind::Dry, false, 4000, 2100}}},
        SequenceRow{"HoveringAtTheDryThresholdStartsOneAlarm",
                    kDry20,
                    {1990, 2010, 1995, 2005, 1999, 2001, 1980},
                    {{AlarmKind::Dry, true, 0, 1990}}},
        SequenceRow{"WetStartsAboveAndEndsOnePercentBelow",
                    kWet40,
                    {4001, 3950, 4002, 3900},
                    {{AlarmKind::Wet, true, 0, 4001}, {AlarmKind::Wet, false, 3000, 3900}}},
        SequenceRow{"GapsLeaveDryAsItIs",
                    kDry20,
                    {1500, std::nullopt, std::nullopt, 2200},
                    {{AlarmKind::Dry, true, 0, 1500}, {AlarmKind::Dry, false, 3000, 2200}}},
        SequenceRow{"DryThenWetWithBothLimits",
                    AlarmLimits{2000, 4000, std::nullopt},
                    {1000, 5000, 1000},
                    {{AlarmKind::Dry, true, 0, 1000},
                     {AlarmKind::Dry, false, 1000, 5000},
                     {AlarmKind::Wet, true, 1000, 5000},
                     {AlarmKind::Dry, true, 2000, 1000},
                     {AlarmKind::Wet, false, 2000, 1000}}},
        // Silent after 2 s: counted from the run's start before any reading.
        SequenceRow{"SilenceFromTheStart",
                    AlarmLimits{std::nullopt, std::nullopt, 2000},
                    {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3000},
                    {{AlarmKind::Silent, true, 2000, std::nullopt}, {AlarmKind::Silent, false, 4000, 3000}}},
        SequenceRow{"SilenceFromTheLastReading",
                    AlarmLimits{std::nullopt, std::nullopt, 2500},
                    {3000, std::nullopt, std::nullopt, 3000, std::nullopt},
                    {}},
        SequenceRow{"SilenceStartsOnce",
                    AlarmLimits{std::nullopt, std::nullopt, 1000},
                    {3000, std::nullopt, std::nullopt, std::nullopt},
                    {{AlarmKind::Silent, true, 1000, std::nullopt}}}),
    [](const auto& row) { return std::string(row.param.name); });

// A limit taken away must close its alarm, or it would stay active with nothing left to end it.
TEST(AlarmState, SwitchingALimitOffEndsItsAlarm)
{
    rv::AlarmState state(0);
    ASSERT_EQ(state.observe(0, 1000, kDry20).size(), 1u);
    EXPECT_TRUE(state.active(AlarmKind::Dry));
    EXPECT_TRUE(state.anyActive());
    // The reading is still 1000, far below the old limit of 2000, so the missing limit is the one
    // thing that can end this alarm.
    const std::vector<AlarmChange> ended = state.observe(1000, 1000, {});
    EXPECT_EQ(ended, (std::vector<AlarmChange>{{AlarmKind::Dry, false, 1000, 1000}}));
    EXPECT_FALSE(state.anyActive());
    rv::AlarmState silent(0);
    ASSERT_EQ(silent.observe(10 * kMinute, std::nullopt, {std::nullopt, std::nullopt, kMinute}).size(), 1u);
    // Still no reading at this poll, so the silence ends because its limit is gone and not because
    // the sensor came back.
    EXPECT_EQ(silent.observe(11 * kMinute, std::nullopt, {}).size(), 1u);
    EXPECT_FALSE(silent.active(AlarmKind::Silent));
}

}  // namespace

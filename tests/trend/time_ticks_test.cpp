/*
 * Checks the choice of ticks for a time axis in two stages. TimeTickStep picks a round step from
 * the length of the span and the number of ticks there is room for; ChooseTimeTicks then places
 * ticks at multiples of such a step in local time and says in which form they are labelled. Times
 * go in and come out in UTC milliseconds, and the local offset is passed in, so the results do not
 * depend on the machine's time zone.
 */
#include "trend/time_ticks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// 2027-01-01 00:00:00 UTC.
constexpr std::int64_t kNewYear = 1'798'761'600'000;

struct StepRow {
    const char* name;
    std::int64_t spanMs;
    int mostTicks;
    std::int64_t stepMs;
};

class TickSteps : public ::testing::TestWithParam<StepRow> {};

TEST_P(TickSteps, AreRound)
{
    EXPECT_EQ(rv::TimeTickStep(GetParam().spanMs, GetParam().mostTicks), GetParam().stepMs);
}

// The expected step is the shortest round one whose ticks, span / step + 1 at most, stay within
// the limit. For one minute and 6 ticks, 10 s would need 7, so 15 s is taken with 5; with room for
// only 2 the step is the whole minute. Ten minutes show the limit at work: 2 minutes for 6 ticks,
// 1 minute for 12. An empty span still gets a step of one second, so a caller can divide by it.
INSTANTIATE_TEST_SUITE_P(
    Table, TickSteps,
    ::testing::Values(StepRow{"three_seconds", 3 * kSecond, 6, kSecond},
                      StepRow{"ten_seconds", 10 * kSecond, 6, 2 * kSecond},
                      StepRow{"twenty_seconds", 20 * kSecond, 6, 5 * kSecond},
                      StepRow{"forty_seconds", 40 * kSecond, 6, 10 * kSecond},
                      StepRow{"one_minute", kMinute, 6, 15 * kSecond},
                      StepRow{"two_minutes", 2 * kMinute, 6, 30 * kSecond},
                      StepRow{"ten_minutes_narrow", 10 * kMinute, 6, 2 * kMinute},
                      StepRow{"ten_minutes_wide", 10 * kMinute, 12, kMinute},
                      StepRow{"seventeen_minutes", 17 * kMinute, 6, 5 * kMinute},
                      StepRow{"forty_minutes", 40 * kMinute, 6, 10 * kMinute},
                      StepRow{"an_hour", kHour, 6, 15 * kMinute},
                      StepRow{"two_hours", 2 * kHour, 6, 30 * kMinute},
                      StepRow{"three_hours", 3 * kHour, 6, kHour},
                      StepRow{"eight_hours", 8 * kHour, 6, 2 * kHour},
                      StepRow{"twelve_hours", 12 * kHour, 6, 3 * kHour},
                      StepRow{"a_day", kDay, 6, 6 * kHour},
                      StepRow{"two_days", 2 * kDay, 6, 12 * kHour},
                      StepRow{"four_days", 4 * kDay, 6, kDay},
                      StepRow{"a_week", 7 * kDay, 6, 2 * kDay},
                      StepRow{"a_month", 30 * kDay, 6, 10 * kDay},
                      StepRow{"a_season", 90 * kDay, 6, 30 * kDay},
                      StepRow{"two_years", 730 * kDay, 6, 150 * kDay},
                      StepRow{"no_span", 0, 6, kSecond},
                      StepRow{"room_for_two_ticks_only", kMinute, 2, kMinute}),
    [](const auto& row) { return std::string(row.param.name); });

struct TicksRow {
    const char* name;
    std::int64_t fromMs;
    std::int64_t toMs;
    // Local time minus UTC, so negative west of Greenwich.
    std::int64_t offsetMs;
    rv::TickForm form;
    // The flag of a tick says that its label carries the date.
    std::vector<rv::TimeTick> ticks;
};

class TimeTicking : public ::testing::TestWithParam<TicksRow> {};

TEST_P(TimeTicking, FallOnRoundLocalTimes)
{
    const TicksRow& row = GetParam();
    const rv::TimeTicks ticks = rv::ChooseTimeTicks(row.fromMs, row.toMs, 6, row.offsetMs);
    EXPECT_EQ(ticks.form, row.form);
    // Compares the ticks in order and in number, so a missing, extra or swapped one fails.
    EXPECT_EQ(ticks.ticks, row.ticks);
}

constexpr std::int64_t kBeijing = 8 * kHour;
constexpr std::int64_t kNewYork = -5 * kHour;

// Expected times are written as local times minus the offset, which gives UTC. The offset has to
// enter before rounding: six-hour steps taken in UTC would fall at 01, 07, 13 and 19 h in the New
// York row instead of 00, 06, 12 and 18 h. The date flag is set only in the Minutes rows, on the
// first tick and at local midnight; a Seconds tick at midnight itself and the Days ticks leave it
// false.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeTicking,
    ::testing::Values(
        // 10:32:33 to 10:33:13: every 10 s from 10:32:40, not from the odd start.
        TicksRow{"odd_start_rounds_up", kNewYear + 10 * kHour + 32 * kMinute + 33 * kSecond,
                 kNewYear + 10 * kHour + 33 * kMinute + 13 * kSecond, 0, rv::TickForm::Seconds,
                 {{kNewYear + 10 * kHour + 32 * kMinute + 40 * kSecond, false},
                  {kNewYear + 10 * kHour + 32 * kMinute + 50 * kSecond, false},
                  {kNewYear + 10 * kHour + 33 * kMinute, false},
                  {kNewYear + 10 * kHour + 33 * kMinute + 10 * kSecond, false}}},
        TicksRow{"a_tick_on_the_start_itself", kNewYear, kNewYear + 40 * kSecond, 0, rv::TickForm::Seconds,
                 {{kNewYear, false},
                  {kNewYear + 10 * kSecond, false},
                  {kNewYear + 20 * kSecond, false},
                  {kNewYear + 30 * kSecond, false},
                  {kNewYear + 40 * kSecond, false}}},
        // 23:00 to 01:00 local: the first tick and midnight's carry the date.
        TicksRow{"crossing_midnight_dates_the_new_day", kNewYear - kHour - kBeijing, kNewYear + kHour - kBeijing,
                 kBeijing, rv::TickForm::Minutes,
                 {{kNewYear - kHour - kBeijing, true},
                  {kNewYear - 30 * kMinute - kBeijing, false},
                  {kNewYear - kBeijing, true},
                  {kNewYear + 30 * kMinute - kBeijing, false},
                  {kNewYear + kHour - kBeijing, false}}},
        // Six-hour ticks at local 00, 06, 12, 18 h, whatever the offset.
        TicksRow{"hours_on_local_quarters_of_a_day", kNewYear - kNewYork + kHour, kNewYear - kNewYork + 25 * kHour,
                 kNewYork, rv::TickForm::Minutes,
                 {{kNewYear - kNewYork + 6 * kHour, true},
                  {kNewYear - kNewYork + 12 * kHour, false},
                  {kNewYear - kNewYork + 18 * kHour, false},
                  {kNewYear - kNewYork + 24 * kHour, true}}},
        TicksRow{"days_at_local_midnight", kNewYear - kBeijing - kHour, kNewYear - kBeijing + 4 * kDay, kBeijing,
                 rv::TickForm::Days,
                 {{kNewYear - kBeijing, false},
                  {kNewYear - kBeijing + kDay, false},
                  {kNewYear - kBeijing + 2 * kDay, false},
                  {kNewYear - kBeijing + 3 * kDay, false},
                  {kNewYear - kBeijing + 4 * kDay, false}}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

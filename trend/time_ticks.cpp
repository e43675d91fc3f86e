/*
 * Picks round tick times for a time axis. ChooseTimeTicks gets a step from TimeTickStep, derives
 * the label form from it, then walks the span in UTC while rounding and comparing days in local
 * time. A reversed span gives no ticks.
 */
#include "trend/time_ticks.h"

#include <algorithm>
#include <array>

namespace rv {

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Ascending, since TimeTickStep takes the first step that fits and treats the last as the longest.
constexpr std::array<std::int64_t, 23> kSteps{
    kSecond,     2 * kSecond,  5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond,
    kMinute,     2 * kMinute,  5 * kMinute,  10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,       2 * kHour,    3 * kHour,    6 * kHour,    12 * kHour,   kDay,
    2 * kDay,    5 * kDay,     10 * kDay,    15 * kDay,    30 * kDay,
};

// Rounds down where plain division rounds toward zero, so times before the epoch fall on the right
// step: -1 by 1000 gives -1, not 0. The divisor must be positive.
std::int64_t floorDiv(std::int64_t value, std::int64_t by)
{
    return value / by - (value % by != 0 && value < 0 ? 1 : 0);
}

}  // namespace

std::int64_t TimeTickStep(std::int64_t spanMs, int mostTicks)
{
    // A span of n steps has up to n + 1 ticks.
    const std::int64_t most = std::max(2, mostTicks);
    const std::int64_t span = std::max<std::int64_t>(spanMs, 0);
    for (std::int64_t step : kSteps)
        if (span / step < most)
            return step;
    const std::int64_t longest = kSteps.back();
    // 400 days with at most 6 ticks: 400 / 6 / 30 is 2, plus one makes 90 days.
    return (span / most / longest + 1) * longest;
}

TimeTicks ChooseTimeTicks(std::int64_t fromMs, std::int64_t toMs, int mostTicks, std::int64_t utcOffsetMs)
{
    TimeTicks result;
    result.stepMs = TimeTickStep(toMs - fromMs, mostTicks);
    result.form = result.stepMs < kMinute ? TickForm::Seconds : result.stepMs < kDay ? TickForm::Minutes : TickForm::Days;
    const auto localDay = [&](std::int64_t t) { return floorDiv(t + utcOffsetMs, kDay); };
    const bool dated = result.form != TickForm::Days && (toMs - fromMs > kDay || localDay(fromMs) != localDay(toMs));
    // Steps of a day and longer count whole local days from the epoch's;
    // shorter ones divide a local day evenly.
    const std::int64_t localFrom = fromMs + utcOffsetMs;
    // The first round time at or after fromMs: with a step of 10000, local 25000 gives 30000,
    // while the - 1 lets 20000 stay.
    std::int64_t t = (floorDiv(localFrom - 1, result.stepMs) + 1) * result.stepMs - utcOffsetMs;
    std::int64_t lastDay = 0;
    for (; t <= toMs; t += result.stepMs) {
        const std::int64_t day = localDay(t);
        result.ticks.push_back({t, dated && (result.ticks.empty() || day != lastDay)});
        lastDay = day;
    }
    return result;
}

}  // namespace rv

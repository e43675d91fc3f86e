#pragma once

#include <cstdint>
#include <vector>

namespace rv {

// How the labels of a time axis read.
enum class TickForm {
    Seconds,  // HH:mm:ss
    Minutes,  // HH:mm
    Days,     // the date alone
};

struct TimeTick {
    std::int64_t timeMs = 0;
    // The date goes under this tick's time: the axis's first tick and the
    // first of each new day, when the span crosses midnight or is longer
    // than a day.
    bool dated = false;

    friend bool operator==(const TimeTick&, const TimeTick&) = default;
};

struct TimeTicks {
    std::int64_t stepMs = 0;
    TickForm form = TickForm::Seconds;
    std::vector<TimeTick> ticks;  // in time order, within the span
};

// The round step for a span shown with at most mostTicks ticks (two at
// least): the shortest of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min,
// 1, 2, 3, 6, 12 h, 1, 2, 5, 10, 15, 30 days (and multiples of 30 days
// after) that leaves room for no more ticks than that.
std::int64_t TimeTickStep(std::int64_t spanMs, int mostTicks);

// The ticks from fromMs to toMs (ms since the epoch) on round local times:
// utcOffsetMs is the local time's offset from UTC, east positive (the offset
// at fromMs; a daylight-saving change inside the span shifts the later ticks
// by its hour).
TimeTicks ChooseTimeTicks(std::int64_t fromMs, std::int64_t toMs, int mostTicks, std::int64_t utcOffsetMs);

}  // namespace rv

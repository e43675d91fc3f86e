#include "trend/sample_near.h"

#include <algorithm>

namespace rv {

std::optional<TrendSample> SampleNear(const SensorHistory& history, std::int64_t timeMs, std::int64_t reachMs)
{
    if (history.empty())
        return std::nullopt;
    const std::size_t after = history.lowerBound(timeMs);
    if (after == history.size()) {
        // Up to the spacing of the last two polls counts as the last one's,
        // however short reachMs: the next poll is not due yet.
        const TrendSample last = history.at(after - 1);
        const std::int64_t spacing = after >= 2 ? last.timeMs - history.at(after - 2).timeMs : 0;
        return timeMs - last.timeMs <= std::max(reachMs, spacing) ? std::optional(last) : std::nullopt;
    }
    const TrendSample next = history.at(after);
    if (after == 0)
        return next.timeMs - timeMs <= reachMs ? std::optional(next) : std::nullopt;
    const TrendSample previous = history.at(after - 1);
    return timeMs - previous.timeMs <= next.timeMs - timeMs ? previous : next;
}

}  // namespace rv

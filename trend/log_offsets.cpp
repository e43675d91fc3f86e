/*
 * Keeps one entry per change of offset, not per row, which stays sorted only if rows are added in
 * time order.
 */
#include "trend/log_offsets.h"

#include <algorithm>

namespace rv {

void LogOffsets::add(std::int64_t timeMs, int minutes)
{
    if (m_changes.empty() || m_changes.back().minutes != minutes)
        m_changes.push_back({timeMs, minutes});
}

int LogOffsets::minutesAt(std::int64_t timeMs) const
{
    if (m_changes.empty())
        return 0;
    // Finds the first change after timeMs; the one before it applies, so a change exactly at
    // timeMs already counts.
    const auto after = std::upper_bound(m_changes.begin(), m_changes.end(), timeMs,
                                        [](std::int64_t t, const Change& change) { return t < change.fromMs; });
    return after == m_changes.begin() ? m_changes.front().minutes : std::prev(after)->minutes;
}

std::vector<int> LogOffsets::minutesWithin(std::int64_t fromMs, std::int64_t toMs) const
{
    std::vector<int> within;
    if (m_changes.empty())
        return within;
    // The offset in force at fromMs may have started earlier, where the loop would miss it.
    within.push_back(minutesAt(fromMs));
    for (const Change& change : m_changes)
        if (change.fromMs > fromMs && change.fromMs <= toMs &&
            std::find(within.begin(), within.end(), change.minutes) == within.end())
            within.push_back(change.minutes);
    return within;
}

}  // namespace rv

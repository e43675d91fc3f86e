/*
 * Keeps running totals, updated by one call per poll, from which the extremes and the mean are
 * answered on request. A poll without a reading clears the current value but leaves the extremes
 * and the sum alone.
 */
#include "trend/run_statistics.h"

#include <algorithm>

namespace rv {

void RunStatistics::addReading(std::int32_t value)
{
    // The first reading replaces the initial 0, which would otherwise stay the minimum of positive
    // readings.
    m_min = m_replies == 0 ? value : std::min(m_min, value);
    m_max = m_replies == 0 ? value : std::max(m_max, value);
    m_sum += value;
    ++m_replies;
    m_current = value;
}

void RunStatistics::addTimeout()
{
    ++m_timeouts;
    m_current.reset();
}

void RunStatistics::addError()
{
    ++m_errors;
    m_current.reset();
}

void RunStatistics::addNoPoll()
{
    m_current.reset();
}

std::optional<std::int32_t> RunStatistics::min() const
{
    return m_replies == 0 ? std::nullopt : std::optional(m_min);
}

std::optional<std::int32_t> RunStatistics::max() const
{
    return m_replies == 0 ? std::nullopt : std::optional(m_max);
}

std::optional<double> RunStatistics::mean() const
{
    if (m_replies == 0)
        return std::nullopt;
    return static_cast<double>(m_sum) / static_cast<double>(m_replies);
}

}  // namespace rv

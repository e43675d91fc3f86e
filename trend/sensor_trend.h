#pragma once

#include "master/transaction.h"
#include "trend/run_statistics.h"
#include "trend/sensor_history.h"
#include "trend/trend_columns.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rv {

// How one poll of one sensor ended.
enum class PollOutcome {
    Reading,  // a whole, checked reply with the moisture register
    Timeout,  // no reply within the timeout, after the retries
    Error,    // a reply that could not be used (CRC, exception, ...)
    PortLost, // the port went away: no poll was made, the line breaks
};

// How a poll that ended in outcome shows in a trend.
PollOutcome TrendOutcomeOf(master::Outcome outcome);

// Everything the monitor keeps about one sensor for a run: every poll, the
// whole run's overview for drawing it at once, and the statistics.
class SensorTrend {
public:
    explicit SensorTrend(std::uint8_t address) : m_address(address) {}

    // word is the moisture register of a Reading and ignored otherwise.
    void record(std::int64_t timeMs, PollOutcome outcome, std::uint16_t word = 0);
    // A break in polling (a run stopped and then continued): the line
    // breaks there; the statistics and the last outcome stay as they were.
    void pause(std::int64_t timeMs);

    std::uint8_t address() const { return m_address; }
    const SensorHistory& history() const { return m_history; }
    const TrendOverview& overview() const { return m_overview; }
    const RunStatistics& statistics() const { return m_statistics; }
    // How the latest poll ended; a Timeout before the first poll.
    PollOutcome lastOutcome() const { return m_lastOutcome; }
    bool polled() const { return !m_history.empty(); }

    std::size_t memoryBytes() const;

private:
    std::uint8_t m_address;
    SensorHistory m_history;
    TrendOverview m_overview;
    RunStatistics m_statistics;
    PollOutcome m_lastOutcome = PollOutcome::Timeout;
};

// What the chart shows.
enum class TrendSpan {
    Recent,   // the last recentMs (kRecentMs unless told), or the run so far while it is shorter
    WholeRun,
};

inline constexpr std::int64_t kRecentMs = 10 * 60 * 1000;

// One drawing of the chart: the time axis, the value axis (hundredths of a
// percent, autoscaled to what is drawn with a margin and widened to round
// tick steps, kept within 0 to 100 % while the values are) and each
// sensor's lines, in the order the trends were given.
struct TrendFrame {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int32_t low = 0;
    std::int32_t high = 10000;
    int ticks = 6;  // value-axis ticks, both ends included
    std::vector<std::vector<TrendPolyline>> lines;
};

// A value axis covering low to high in steps of 1, 2 or 5 times a power of
// ten (at least 0.01 %), with four to eight steps.
struct ValueScale {
    std::int32_t low = 0;
    std::int32_t high = 0;
    int ticks = 0;

    friend bool operator==(const ValueScale&, const ValueScale&) = default;
};
ValueScale RoundScale(std::int32_t low, std::int32_t high);

// columns is the chart's width in pixels; recentMs the length of the
// recent span. The cost is bounded by the polls in the recent span, or by
// the overview's size for the whole run, never by the length of the run.
TrendFrame FrameTrends(const std::vector<const SensorTrend*>& trends, TrendSpan span,
                       std::int64_t runStartMs, std::int64_t nowMs, std::size_t columns,
                       std::int64_t recentMs = kRecentMs);
// The same for a span chosen on the chart (zoomed or panned): from the
// polls in it while they are fewer than the overview's columns, from the
// overview beyond that, so a day's span costs no more than a minute's.
TrendFrame FrameTrendsBetween(const std::vector<const SensorTrend*>& trends, std::int64_t fromMs,
                              std::int64_t toMs, std::size_t columns);

}  // namespace rv

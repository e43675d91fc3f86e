/*
 * Picks the time span and value range the chart draws. A chosen span overrides start and now,
 * which serve the whole run and the live window; without polls, start is runStartMs, as is now
 * unless nowMs is given.
 */
#include "monitor/chart_frame.h"

#include <algorithm>

namespace rv {

TrendFrame FrameForChart(const std::vector<SensorTrend>& trends, const ChartAxes& axes,
                         std::optional<ChartSpan> chosen, bool wholeRun, std::optional<std::int64_t> nowMs,
                         std::int64_t runStartMs, std::size_t columns)
{
    std::vector<const SensorTrend*> shown;
    for (const SensorTrend& trend : trends)
        shown.push_back(&trend);
    std::int64_t now = runStartMs;
    if (nowMs)
        now = *nowMs;
    else
        for (const SensorTrend& trend : trends)
            if (trend.polled())
                now = std::max(now, trend.history().at(trend.history().size() - 1).timeMs);
    // Polls may be older than runStartMs: with a run start of 1000 and a first poll at 400, start
    // becomes 400.
    std::int64_t start = runStartMs;
    for (const SensorTrend& trend : trends)
        if (trend.polled())
            start = std::min(start, trend.history().at(0).timeMs);
    TrendFrame frame = chosen ? FrameTrendsBetween(shown, chosen->fromMs, chosen->toMs, columns)
                              : FrameTrends(shown, wholeRun ? TrendSpan::WholeRun : TrendSpan::Recent, start, now,
                                            columns, axes.windowMs);
    // Comes last, so that the fixed range replaces whatever range the framing gave.
    if (axes.fixed)
        FixValueRange(frame, *axes.fixed);
    return frame;
}

}  // namespace rv

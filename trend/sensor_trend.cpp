/*
 * Records each poll of a sensor in its history, statistics and overview, and turns several
 * sensors' trends into one frame for the chart. A frame takes its lines from the overview or from
 * the polls themselves, depending on how much time one column covers. The value axis is fitted
 * last, because it depends on the points the lines ended up with.
 */
#include "trend/sensor_trend.h"

#include "sensor/register_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rv {

PollOutcome TrendOutcomeOf(master::Outcome outcome)
{
    switch (outcome) {
    case master::Outcome::Reply:
        return PollOutcome::Reading;
    case master::Outcome::NoReply:
        return PollOutcome::Timeout;
    case master::Outcome::PortLost:
        return PollOutcome::PortLost;
    case master::Outcome::Exception:
    case master::Outcome::BadReply:
        break;
    }
    // Exception and BadReply arrive here by the break: something answered, but it gave no reading.
    return PollOutcome::Error;
}

namespace {

// The history decodes its words with this same register row; the two must agree, or the statistics
// would differ from the line drawn.
constexpr const sensor::RegisterRow& kMoisture = sensor::kRegisters[0];
// The value axis leaves this share of the drawn range free above and below,
// and at least half a percent, so a flat line is not drawn on the frame.
constexpr double kMarginShare = 0.05;
constexpr std::int32_t kLeastMargin = 50;
// The time axis spans at least this much, so the first poll has room.
constexpr std::int64_t kLeastSpanMs = 10'000;

}  // namespace

void SensorTrend::record(std::int64_t timeMs, PollOutcome outcome, std::uint16_t word)
{
    m_lastOutcome = outcome;
    if (outcome == PollOutcome::Reading)
        m_history.append(timeMs, word);
    else
        m_history.append(timeMs, std::nullopt);
    switch (outcome) {
    case PollOutcome::Reading:
        m_statistics.addReading(sensor::NumberOf(kMoisture, word));
        break;
    case PollOutcome::Timeout:
        m_statistics.addTimeout();
        break;
    case PollOutcome::Error:
        m_statistics.addError();
        break;
    case PollOutcome::PortLost:
        m_statistics.addNoPoll();
        break;
    }
    // The sample is read back from the history instead of being built from timeMs, because append
    // moves a time that runs backwards up to the last one. The overview thus sees the same ordered
    // times.
    m_overview.add(m_history.at(m_history.size() - 1));
}

void SensorTrend::pause(std::int64_t timeMs)
{
    m_history.append(timeMs, std::nullopt);
    // Only the history and the overview get the gap; the statistics are not told, so the current
    // reading survives a pause.
    m_overview.add(m_history.at(m_history.size() - 1));
}

std::size_t SensorTrend::memoryBytes() const
{
    return sizeof(*this) + m_history.memoryBytes() + m_overview.columns().capacity() * sizeof(TrendColumn);
}

namespace {

// The value axis for the lines drawn.
void scaleFrame(TrendFrame& frame)
{
    // The limits start crossed, so low > high afterwards means no point was drawn, as when there
    // are only gaps; the axis then shows 0 to 100 %.
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = std::numeric_limits<std::int32_t>::min();
    for (const std::vector<TrendPolyline>& lines : frame.lines)
        for (const TrendPolyline& line : lines)
            for (TrendPoint point : line) {
                low = std::min(low, point.value);
                high = std::max(high, point.value);
            }
    if (low > high) {
        low = 0;
        high = 10000;
    } else {
        // From 3000 to 5000 the share gives 100; from 4000 to 4200 it gives 10, so the least
        // margin of 50 applies.
        const auto margin = std::max(kLeastMargin, static_cast<std::int32_t>((high - low) * kMarginShare));
        // The margin does not take the axis past 0 or 100 %: moisture
        // cannot leave them, unless the sensor says otherwise.
        low = low >= 0 ? std::max(0, low - margin) : low - margin;
        high = high <= 10000 ? std::min(10000, high + margin) : high + margin;
    }
    const ValueScale scale = RoundScale(low, high);
    frame.low = scale.low;
    frame.high = scale.high;
    frame.ticks = scale.ticks;
}

}  // namespace

TrendFrame FrameTrends(const std::vector<const SensorTrend*>& trends, TrendSpan span,
                       std::int64_t runStartMs, std::int64_t nowMs, std::size_t columns, std::int64_t recentMs)
{
    TrendFrame frame;
    // A run 3 s old is drawn on an axis of 10 s, so toMs may lie after nowMs.
    frame.toMs = std::max(nowMs, runStartMs + kLeastSpanMs);
    // A recent span as long as days is drawn from the overview, as a span
    // chosen on the chart is.
    if (span == TrendSpan::Recent)
        return FrameTrendsBetween(trends, std::max(runStartMs, frame.toMs - recentMs), frame.toMs, columns);
    frame.fromMs = runStartMs;
    for (const SensorTrend* trend : trends)
        frame.lines.push_back(DrawColumns(trend->overview().columnsFor(columns)));
    scaleFrame(frame);
    return frame;
}

TrendFrame FrameTrendsBetween(const std::vector<const SensorTrend*>& trends, std::int64_t fromMs,
                              std::int64_t toMs, std::size_t columns)
{
    TrendFrame frame;
    frame.fromMs = fromMs;
    // Keeps the span at least 1 ms long when both ends are equal or reversed.
    frame.toMs = std::max(toMs, fromMs + 1);
    // The time one pixel column covers. When that is at least an overview column, the overview
    // loses no detail that could be shown; below it, the polls are read from the history. Zero
    // columns count as one to avoid dividing by zero.
    const std::int64_t columnMs = (frame.toMs - frame.fromMs) / static_cast<std::int64_t>(std::max<std::size_t>(columns, 1));
    for (const SensorTrend* trend : trends)
        frame.lines.push_back(columnMs >= trend->overview().columnMs()
                                  ? DrawColumns(trend->overview().columnsBetween(frame.fromMs, frame.toMs, columns))
                                  : DrawColumns(ColumnsOf(trend->history(), frame.fromMs, frame.toMs, columns)));
    scaleFrame(frame);
    return frame;
}

// Divides the range into about five steps, rounds the step to a 1, 2 or 5 times a power of ten and
// moves both ends outwards to multiples of it. For 3950 to 4250 the rough step is 60, that is 6
// times 10, which becomes 50; the ends already fit, giving 7 ticks.
ValueScale RoundScale(std::int32_t low, std::int32_t high)
{
    constexpr int kSteps = 5;
    // The floor of 1 keeps the logarithm defined for an empty range and the step from rounding to
    // 0.
    const double rough = std::max(1.0, static_cast<double>(high - low) / kSteps);
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double residual = rough / magnitude;
    const double factor = residual < 1.5 ? 1 : residual < 3 ? 2 : residual < 7 ? 5 : 10;
    const auto step = static_cast<std::int64_t>(std::llround(factor * magnitude));
    // Integer division cuts towards zero, which would round a negative value up. With a step of
    // 50, -30 has to become -50, not 0.
    const auto floorTo = [step](std::int64_t v) { return (v >= 0 ? v / step : -((-v + step - 1) / step)) * step; };
    const std::int64_t first = floorTo(low);
    std::int64_t last = floorTo(high);
    if (last < high)
        last += step;
    // Equal ends that lie on a step would leave an axis of no height: 100 to 100 becomes 100 to
    // 101, with 2 ticks.
    if (last == first)
        last += step;
    return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
            static_cast<int>((last - first) / step) + 1};
}

}  // namespace rv

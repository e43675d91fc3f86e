#pragma once

#include "monitor/trend_chart.h"
#include "trend/sensor_trend.h"
#include "trend/value_axis.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace rv {

// What the chart shows of these trends: the span chosen on it, else the
// whole run or the live window up to nowMs (none for a run that has
// stopped, whose picture then ends at its last poll), the axis starting
// with the run or its earliest poll; columns wide; with the axes' value
// range. The trends must not be empty.
TrendFrame FrameForChart(const std::vector<SensorTrend>& trends, const ChartAxes& axes,
                         std::optional<ChartSpan> chosen, bool wholeRun, std::optional<std::int64_t> nowMs,
                         std::int64_t runStartMs, std::size_t columns);

}  // namespace rv

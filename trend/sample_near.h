#pragma once

#include "trend/sensor_history.h"
#include "trend/trend_sample.h"

#include <cstdint>
#include <optional>

namespace rv {

// The poll nearest to timeMs, for the chart's readout: a reading, or a gap
// when the sensor gave no usable reply then. None when timeMs lies before
// the first poll by more than reachMs, or after the last by more than
// reachMs and the spacing of the last two polls (nothing was polled
// there); between two polls the nearer one counts, however far.
std::optional<TrendSample> SampleNear(const SensorHistory& history, std::int64_t timeMs, std::int64_t reachMs);

}  // namespace rv

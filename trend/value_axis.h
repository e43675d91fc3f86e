#pragma once

#include "trend/sensor_trend.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace rv {

// A value axis held fixed, in hundredths of a percent, so runs and seasons
// can be compared on one scale.
struct ValueRange {
    std::int32_t low = 0;
    std::int32_t high = 0;

    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// How a chart's axes are chosen: the value axis following the lines or
// held at a fixed range, and how long the live view is.
struct ChartAxes {
    std::optional<ValueRange> fixed;
    std::int64_t windowMs = kRecentMs;

    friend bool operator==(const ChartAxes&, const ChartAxes&) = default;
};

// "MIN,MAX" in percent, each with up to two decimals ("0,60", "12.5,37.5",
// "-5,100"), MIN below MAX, both within what the moisture register holds
// (-455.35 to 200.00); none otherwise.
std::optional<ValueRange> ParseValueRange(std::string_view text);

// The frame's value axis set to range exactly, whatever its lines hold
// (the chart clips them at the plot's edge): in four to eight round steps
// (1, 2 or 5 times a power of ten) when the range divides so, else in five.
void FixValueRange(TrendFrame& frame, ValueRange range);

// A length of time as "90s", "30m", "6h" or "7d" (a whole number of 1 to
// 99999 and its unit), in milliseconds; none otherwise.
std::optional<std::int64_t> ParseDurationMs(std::string_view text);

}  // namespace rv

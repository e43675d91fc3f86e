#pragma once

#include <cstdint>
#include <ostream>

namespace rv {

// One poll of one sensor: when it was made (milliseconds since the epoch) and
// the moisture in hundredths of a percent, or a gap when the sensor gave no
// usable reply.
struct TrendSample {
    std::int64_t timeMs = 0;
    std::int32_t value = 0;
    bool gap = false;

    friend bool operator==(const TrendSample&, const TrendSample&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TrendSample& sample)
    {
        return sample.gap ? out << sample.timeMs << ":gap" : out << sample.timeMs << ':' << sample.value;
    }
};

// A point of a drawn line.
struct TrendPoint {
    std::int64_t timeMs = 0;
    std::int32_t value = 0;

    friend bool operator==(const TrendPoint&, const TrendPoint&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TrendPoint& point)
    {
        return out << point.timeMs << ':' << point.value;
    }
};

}  // namespace rv

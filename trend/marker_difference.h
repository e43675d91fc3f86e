#pragma once

#include "trend/trend_sample.h"

#include <cstdint>
#include <optional>

namespace rv {

// What one sensor did between two markers: its polls nearest each (none
// where nothing was polled near it, or the poll got no usable reply), the
// change in hundredths of a percent and the rate in percent per hour, a
// drying rate when negative. The change and the rate need both values and
// markers apart.
struct MarkerDifference {
    std::optional<std::int32_t> first;
    std::optional<std::int32_t> second;
    std::optional<std::int32_t> change;
    std::optional<double> percentPerHour;

    friend bool operator==(const MarkerDifference&, const MarkerDifference&) = default;
};

// first and second are the polls near markers spanMs apart (second minus
// first, in time).
MarkerDifference DifferenceBetween(const std::optional<TrendSample>& first, const std::optional<TrendSample>& second,
                                   std::int64_t spanMs);

}  // namespace rv

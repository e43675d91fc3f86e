/*
 * Takes the value of each of two polls, skipping gaps, and derives the change and then the hourly
 * rate.
 */
#include "trend/marker_difference.h"

namespace rv {

MarkerDifference DifferenceBetween(const std::optional<TrendSample>& first, const std::optional<TrendSample>& second,
                                   std::int64_t spanMs)
{
    constexpr double kHourMs = 3'600'000.0;
    MarkerDifference difference;
    if (first && !first->gap)
        difference.first = first->value;
    if (second && !second->gap)
        difference.second = second->value;
    if (!difference.first || !difference.second)
        return difference;
    difference.change = *difference.second - *difference.first;
    // Hundredths become percent before dividing by hours: -150 over 1'800'000 ms is -1.5 / 0.5 =
    // -3 % per hour.
    if (spanMs != 0)
        difference.percentPerHour = *difference.change / 100.0 / (static_cast<double>(spanMs) / kHourMs);
    return difference;
}

}  // namespace rv

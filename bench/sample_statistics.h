#pragma once

#include <utility>
#include <vector>

namespace rv::bench {

// The p-th percentile (0-100) of samples by the nearest-rank rule: the
// smallest sample with at least p % of all samples at or below it; 0 for
// no samples.
double Percentile(std::vector<double> samples, double p);

inline double Median(std::vector<double> samples)
{
    return Percentile(std::move(samples), 50);
}

}  // namespace rv::bench

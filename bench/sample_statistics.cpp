/*
 * Picks a percentile from a sorted copy of the samples.
 */
#include "sample_statistics.h"

#include <algorithm>
#include <cmath>

namespace rv::bench {

double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(samples.size())));
    // Ten samples at p 50 give rank 5, index 4.
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

}  // namespace rv::bench

// Random polls drawn in random column counts: every drawn point is a poll
// that was made, in time order, each at most once, and the highest and
// lowest readings are drawn whatever the decimation. (Where lines break is
// a table test's job: inside one pixel column, runs between gaps merge.)
#include "trend/trend_columns.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>

namespace {

constexpr std::int64_t kStart = 1'798'000'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t columns = 1 + data[0] % 64;
    // Each following pair of bytes is a poll: the time step (0-255 ms) and a
    // moisture word, or a gap when the word's byte is 0xFF.
    rv::SensorHistory history;
    rv::TrendOverview overview;
    std::map<std::int64_t, std::optional<std::int32_t>> polls;
    std::int64_t t = kStart;
    std::optional<std::int32_t> low;
    std::optional<std::int32_t> high;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        t += data[i] + 1;
        const std::optional<std::uint16_t> word =
            data[i + 1] == 0xFF ? std::nullopt : std::optional<std::uint16_t>(data[i + 1] * 40);
        history.append(t, word);
        overview.add(history.at(history.size() - 1));
        polls[t] = word ? std::optional<std::int32_t>(*word) : std::nullopt;
        if (word) {
            low = std::min(low.value_or(*word), std::int32_t{*word});
            high = std::max(high.value_or(*word), std::int32_t{*word});
        }
    }
    if (history.empty())
        return 0;

    const auto check = [&](const std::vector<rv::TrendPolyline>& lines) {
        std::optional<std::int32_t> drawnLow;
        std::optional<std::int32_t> drawnHigh;
        std::int64_t previous = 0;
        for (const rv::TrendPolyline& line : lines) {
            if (line.empty())
                std::abort();
            for (std::size_t k = 0; k < line.size(); ++k) {
                const rv::TrendPoint point = line[k];
                const auto poll = polls.find(point.timeMs);
                if (poll == polls.end() || poll->second != point.value || point.timeMs <= previous)
                    std::abort();
                previous = point.timeMs;
                drawnLow = std::min(drawnLow.value_or(point.value), point.value);
                drawnHigh = std::max(drawnHigh.value_or(point.value), point.value);
            }
        }
        if (drawnLow != low || drawnHigh != high)
            std::abort();
    };
    check(rv::DrawColumns(rv::ColumnsOf(history, kStart, t, columns)));
    check(rv::DrawColumns(overview.columnsFor(columns)));
    return 0;
}

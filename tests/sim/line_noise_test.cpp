// When a faulty line's noise bytes are due, and how many go at once.

#include "sim/line_noise.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using rv::sim::Clock;
using rv::sim::NoiseSource;

// A start well away from the clock's epoch, so that a source counting from zero instead of from
// its start time fails.
const Clock::time_point kStart{std::chrono::seconds(100)};

struct NoiseRow {
    const char* name;
    std::chrono::nanoseconds every;
    Clock::duration taken;  // after the start
    std::size_t bytes;      // due then
    std::optional<Clock::duration> nextDue;  // after the start
};

void PrintTo(const NoiseRow& row, std::ostream* out)
{
    *out << row.name;
}

class NoiseBytes : public testing::TestWithParam<NoiseRow> {};

TEST_P(NoiseBytes, ComeOnTheirPace)
{
    const NoiseRow& row = GetParam();
    // A fresh source for each row makes take cover all the time since the start. At a pace of 1 ms
    // and 3.5 ms taken, the bytes of 1, 2 and 3 ms are due, and the next one at 4 ms.
    NoiseSource noise({row.every, false, 1}, kStart);
    EXPECT_EQ(noise.take(kStart + row.taken).size(), row.bytes);
    const auto next = noise.nextDue();
    // Has to end the test on a mismatch, because the row's optional is dereferenced below.
    ASSERT_EQ(next.has_value(), row.nextDue.has_value());
    if (next) {
        EXPECT_EQ(*next - kStart, *row.nextDue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoiseBytes,
    testing::Values(NoiseRow{"QuietLine", 0ns, 10s, 0, std::nullopt},
                    NoiseRow{"BabbleBeforeItsFirstByte", 3ms, 2ms, 0, 3ms},
                    NoiseRow{"BabbleOnTime", 1ms, 1ms, 1, 2ms},
                    NoiseRow{"BabbleLateSendsWhatIsDue", 1ms, 3500us, 3, 4ms},
                    // Held back for a second: a short burst, then the pace again.
                    NoiseRow{"HeldBackSkipsAhead", 1ms, 1s, NoiseSource::kMostAtOnce, 1001ms}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(NoiseBytes, FloodHasABlockAndNoPace)
{
    // A flood is set by the flag, with a pace of zero. Its bytes come as full blocks, and nextDue
    // stays empty, so it gives no time to wait for.
    NoiseSource flood({0ns, true, 1}, kStart);
    EXPECT_TRUE(flood.floods());
    EXPECT_FALSE(flood.nextDue());
    EXPECT_EQ(flood.floodBlock().size(), NoiseSource::kFloodBlock);
    NoiseSource babble({1ms, false, 1}, kStart);
    EXPECT_FALSE(babble.floods());
    EXPECT_TRUE(babble.floodBlock().empty());
}

TEST(NoiseBytes, SameSeedSameBytes)
{
    NoiseSource a({1ms, false, 7}, kStart);
    NoiseSource b({1ms, false, 7}, kStart);
    NoiseSource c({1ms, false, 8}, kStart);
    // One byte could agree between two seeds by chance, so enough time passes here for several to
    // be compared.
    const auto bytes = a.take(kStart + 16ms);
    EXPECT_EQ(bytes, b.take(kStart + 16ms));
    EXPECT_NE(bytes, c.take(kStart + 16ms));
}

}  // namespace

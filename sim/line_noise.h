#pragma once

#include "line_timing.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace rv::sim {

// Bytes a faulty line carries that no sensor sent: a babbling gateway (a
// random byte every so often) or a flood (random bytes as fast as the
// terminal or the connection takes them, so the master's side never runs
// dry, however the simulator is scheduled). They go out whether or not a
// request came, between and among the replies.
struct LineNoise {
    // Between two bytes of babble; zero: none.
    std::chrono::nanoseconds every{0};
    bool flood = false;
    std::uint32_t seed = 1;
};

class NoiseSource {
public:
    // The first byte is due one interval after start.
    NoiseSource(LineNoise noise, Clock::time_point start);

    // When the next byte of babble is due; nothing on a quiet line or a
    // flood.
    std::optional<Clock::time_point> nextDue() const;
    // A flood writes this block, random bytes, whenever it can.
    bool floods() const { return m_noise.flood; }
    const std::vector<std::uint8_t>& floodBlock() const { return m_floodBlock; }
    // The bytes due by now, in one piece. A source held back (nobody to
    // write to, the process not scheduled) sends at most kMostAtOnce and
    // skips the rest, as a line that nobody listened to carried them.
    std::vector<std::uint8_t> take(Clock::time_point now);

    static constexpr long kMostAtOnce = 16;
    static constexpr std::size_t kFloodBlock = 4096;

private:
    LineNoise m_noise;
    Clock::time_point m_next;
    std::mt19937 m_random;
    std::vector<std::uint8_t> m_floodBlock;
};

}  // namespace rv::sim

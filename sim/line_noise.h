#pragma once

#include "line_timing.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace rv::sim {

// Bytes a faulty line carries that no sensor sent: a babbling gateway (a
// random byte every so often) or a flood (random bytes back to back, as
// fast as the 9600 baud line carries them). They go out whether or not a
// request came, between and among the replies.
struct LineNoise {
    // Between two bytes; zero: a quiet line. A flood is kCharacterTime.
    std::chrono::nanoseconds every{0};
    std::uint32_t seed = 1;
};

class NoiseSource {
public:
    // The first byte is due one interval after start.
    NoiseSource(LineNoise noise, Clock::time_point start);

    // When the next byte is due; nothing on a quiet line.
    std::optional<Clock::time_point> nextDue() const;
    // The bytes due by now, in one piece. A source held back (nobody to
    // write to, the process not scheduled) sends at most kMostAtOnce and
    // skips the rest, as a line that nobody listened to carried them.
    std::vector<std::uint8_t> take(Clock::time_point now);

    static constexpr long kMostAtOnce = 16;

private:
    LineNoise m_noise;
    Clock::time_point m_next;
    std::mt19937 m_random;
};

}  // namespace rv::sim

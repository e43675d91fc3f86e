#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace rv::sim {

using Clock = std::chrono::steady_clock;

// One character at 9600 baud 8N1: start bit, 8 data bits and a stop bit.
inline constexpr std::chrono::nanoseconds kCharacterTime{1'041'667};
// The silence that ends a Modbus RTU frame: 3.5 characters.
inline constexpr std::chrono::nanoseconds kFrameSilence = kCharacterTime * 7 / 2;

struct Pacing {
    // Model the 9600 baud line: a pseudo-terminal passes bytes at once.
    bool wirePace = false;
    // Timing faults: send replies one byte at a time with this gap, and
    // start each reply this much later than the sensor would.
    std::chrono::nanoseconds splitGap{0};
    std::chrono::nanoseconds late{0};
};

struct TimedChunk {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
};

// When each reply byte goes onto the line. Replies leave in the order they
// were made, a new one never before the previous one has been sent.
class LineTimeline {
public:
    explicit LineTimeline(Pacing pacing) : m_pacing(pacing) {}

    // count request bytes arrived at the port at `at`. With wire pacing they
    // occupy the line for their transmission time from then on.
    void received(std::size_t count, Clock::time_point at);

    // The writes for one reply made at `at`; the timing faults apply only
    // when faulty is set.
    std::vector<TimedChunk> schedule(std::span<const std::uint8_t> wire, Clock::time_point at,
                                     bool faulty);

private:
    Pacing m_pacing;
    Clock::time_point m_lineFree{};
};

}  // namespace rv::sim

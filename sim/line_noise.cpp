/*
 * Produces random bytes for a disturbed line: one block filled at construction for a flood, or one
 * byte per interval as time passes. take() moves m_next past what it hands out and nextDue()
 * reports that time, so a caller can wait for it and take again.
 */
#include "line_noise.h"

namespace rv::sim {

NoiseSource::NoiseSource(LineNoise noise, Clock::time_point start)
    : m_noise(noise), m_next(start + noise.every), m_random(noise.seed)
{
    if (!noise.flood)
        return;
    std::uniform_int_distribution<int> byte(0, 0xFF);
    m_floodBlock.resize(kFloodBlock);
    for (std::uint8_t& b : m_floodBlock)
        b = static_cast<std::uint8_t>(byte(m_random));
}

std::optional<Clock::time_point> NoiseSource::nextDue() const
{
    if (m_noise.every <= std::chrono::nanoseconds(0))
        return std::nullopt;
    return m_next;
}

std::vector<std::uint8_t> NoiseSource::take(Clock::time_point now)
{
    std::vector<std::uint8_t> bytes;
    if (m_noise.every <= std::chrono::nanoseconds(0) || now < m_next)
        return bytes;
    // With a 10 ms interval and now 25 ms past m_next, 25 / 10 + 1 = 3 bytes are due: those at 0,
    // 10 and 20 ms.
    long due = static_cast<long>((now - m_next) / m_noise.every) + 1;
    if (due > kMostAtOnce) {
        // Of 20 due bytes the oldest 4 are skipped; whole intervals keep the original beat.
        m_next += m_noise.every * (due - kMostAtOnce);
        due = kMostAtOnce;
    }
    std::uniform_int_distribution<int> byte(0, 0xFF);
    for (long i = 0; i < due; ++i)
        bytes.push_back(static_cast<std::uint8_t>(byte(m_random)));
    m_next += m_noise.every * due;
    return bytes;
}

}  // namespace rv::sim

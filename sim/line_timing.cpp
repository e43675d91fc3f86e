/*
 * Works out when bytes go onto a simulated line, without waiting or writing itself. received() and
 * schedule() share m_lineFree, the time the line falls quiet, so they must be called in the order
 * things happen.
 */
#include "line_timing.h"

#include <algorithm>

namespace rv::sim {

void LineTimeline::received(std::size_t count, Clock::time_point at)
{
    // An idle line is busy from the arrival on; bytes arriving on a busy one queue behind it.
    m_lineFree = std::max(m_lineFree, at);
    if (m_pacing.wirePace)
        m_lineFree += kCharacterTime * static_cast<long>(count);
}

std::vector<TimedChunk> LineTimeline::schedule(std::span<const std::uint8_t> wire,
                                               Clock::time_point at, bool faulty)
{
    std::vector<TimedChunk> chunks;
    if (wire.empty())
        return chunks;

    const auto late = faulty ? m_pacing.late : std::chrono::nanoseconds{0};
    const auto silence = m_pacing.wirePace ? kFrameSilence : std::chrono::nanoseconds{0};
    // Lateness and frame silence overlap instead of adding up: on a paced line that is free at
    // `at`, 2 ms late vanishes within the silence of about 3.65 ms.
    const Clock::time_point start = std::max(at + late, m_lineFree + silence);

    const auto gap = faulty ? m_pacing.splitGap : std::chrono::nanoseconds{0};
    const auto interval = std::max(m_pacing.wirePace ? kCharacterTime : std::chrono::nanoseconds{0}, gap);
    if (interval == std::chrono::nanoseconds{0}) {
        chunks.push_back({start, {wire.begin(), wire.end()}});
    } else {
        // A paced byte is written once its last bit would have arrived.
        const auto firstByteSent = m_pacing.wirePace ? kCharacterTime : std::chrono::nanoseconds{0};
        // Paced without a gap, the first byte is due about 1.04 ms after start and the second
        // about 2.08 ms.
        for (std::size_t i = 0; i < wire.size(); ++i)
            chunks.push_back({start + firstByteSent + interval * static_cast<long>(i), {wire[i]}});
    }
    m_lineFree = chunks.back().due;
    return chunks;
}

}  // namespace rv::sim

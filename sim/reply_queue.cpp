#include "reply_queue.h"

#include "reply_log.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace rv::sim {

ReplyQueue::ReplyQueue(Pacing pacing, LineNoise noise, std::optional<std::size_t> vanishAfter, std::ostream* log)
    : m_timeline(pacing), m_noise(noise, Clock::now()), m_vanishAfter(vanishAfter), m_log(log)
{
}

void ReplyQueue::received(std::size_t count, Clock::time_point now)
{
    m_timeline.received(count, now);
}

void ReplyQueue::schedule(const std::vector<std::uint8_t>& wire, const ReplyEvent* event, Clock::time_point now,
                          bool whole)
{
    if (event != nullptr && m_log != nullptr)
        *m_log << FormatReplyLog(*event) << std::endl;
    auto chunks = m_timeline.schedule(wire, now, event != nullptr && event->faultsApplied);
    if (whole && chunks.size() > 1) {
        TimedChunk all{chunks.back().due, {}};
        for (const TimedChunk& chunk : chunks)
            all.bytes.insert(all.bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
        chunks = {std::move(all)};
    }
    for (std::size_t i = 0; i < chunks.size(); ++i)
        m_pending.push_back(
            {std::move(chunks[i]), event != nullptr && i + 1 == chunks.size() ? event->sequence : 0});
}

int ReplyQueue::pollTimeoutMs(bool waitForWritable) const
{
    std::optional<Clock::time_point> next = m_noise.nextDue();
    if (!m_pending.empty() && !waitForWritable)
        next = std::min(next.value_or(Clock::time_point::max()), m_pending.front().chunk.due);
    if (!next)
        return -1;
    const Clock::time_point due = *next;
    const auto wait = std::chrono::floor<std::chrono::milliseconds>(due - Clock::now());
    // poll counts in milliseconds and paced bytes are 1.04 ms apart.
    if (wait < std::chrono::milliseconds(1)) {
        std::this_thread::sleep_until(due);
        return 0;
    }
    return static_cast<int>(wait.count());
}

ReplyQueue::Flush ReplyQueue::writeDue(const std::function<ssize_t(std::span<const std::uint8_t>)>& write)
{
    if (const std::vector<std::uint8_t> noise = m_noise.take(Clock::now()); !noise.empty())
        write(noise);
    // A flood fills what room there is; a reply due goes in between.
    if (m_noise.floods())
        write(m_noise.floodBlock());
    while (!m_pending.empty() && m_pending.front().chunk.due <= Clock::now()) {
        Outgoing& next = m_pending.front();
        std::vector<std::uint8_t>& bytes = next.chunk.bytes;
        // Read before the write: a master woken by the last byte may look at
        // its clock before this process is scheduled again.
        const Clock::time_point writing = Clock::now();
        const ssize_t written = write(bytes);
        if (written < 0)
            return errno == EAGAIN || errno == EINTR ? Flush::Blocked : Flush::Failed;
        bytes.erase(bytes.begin(), bytes.begin() + written);
        if (!bytes.empty())
            return Flush::Blocked;
        if (next.endsReply != 0) {
            ++m_repliesSent;
            if (m_log != nullptr)
                *m_log << FormatSentLog({next.endsReply, writing.time_since_epoch()}) << std::endl;
        }
        m_pending.pop_front();
    }
    return Flush::Done;
}

}  // namespace rv::sim

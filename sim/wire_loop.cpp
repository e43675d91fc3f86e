#include "wire_loop.h"

#include "reply_log.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace rv::sim {

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

WireLoop::WireLoop(PtyDevice& pty, SensorSession& session, Pacing pacing,
                   std::optional<std::size_t> vanishAfter, std::ostream* log, int stopSignals)
    : m_pty(pty), m_session(session), m_timeline(pacing), m_vanishAfter(vanishAfter),
      m_log(log), m_stopSignals(stopSignals)
{
}

WireLoop::End WireLoop::run()
{
    bool waitForWritable = false;
    while (!m_vanished) {
        std::array<pollfd, 2> watched{{
            {m_pty.master(), static_cast<short>(POLLIN | (waitForWritable ? POLLOUT : 0)), 0},
            {m_stopSignals, POLLIN, 0},
        }};
        if (::poll(watched.data(), watched.size(), pollTimeoutMs(waitForWritable)) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        if (watched[1].revents != 0)
            return End::Stopped;
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            receive();
        if (!m_vanished)
            waitForWritable = !writeDue();
    }
    return End::Vanished;
}

int WireLoop::pollTimeoutMs(bool waitForWritable) const
{
    if (m_pending.empty() || waitForWritable)
        return -1;
    const Clock::time_point due = m_pending.front().chunk.due;
    const auto wait = std::chrono::floor<std::chrono::milliseconds>(due - Clock::now());
    // poll counts in milliseconds and paced bytes are 1.04 ms apart: the
    // last fraction of a millisecond is slept exactly.
    if (wait < std::chrono::milliseconds(1)) {
        std::this_thread::sleep_until(due);
        return 0;
    }
    return static_cast<int>(wait.count());
}

void WireLoop::receive()
{
    std::array<std::uint8_t, 512> buffer{};
    const ssize_t count = ::read(m_pty.master(), buffer.data(), buffer.size());
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (count <= 0) {
        // EIO: every slave descriptor, ours included, was hung up.
        m_pty.reopenSlave();
        return;
    }
    if (m_vanishAfter && m_repliesSent >= *m_vanishAfter) {
        // The tool has sent its next request and waits: pull the adapter now.
        m_pty.close();
        m_vanished = true;
        return;
    }

    const Clock::time_point now = Clock::now();
    const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(count));
    m_timeline.received(bytes.size(), now);
    for (const ReplyEvent& event : m_session.receive(bytes)) {
        if (m_log != nullptr)
            *m_log << FormatReplyLog(event) << std::endl;
        auto chunks = m_timeline.schedule(event.wire, now, event.faultsApplied);
        for (std::size_t i = 0; i < chunks.size(); ++i)
            m_pending.push_back({std::move(chunks[i]), i + 1 == chunks.size() ? event.sequence : 0});
    }
}

bool WireLoop::writeDue()
{
    while (!m_pending.empty() && m_pending.front().chunk.due <= Clock::now()) {
        Outgoing& next = m_pending.front();
        std::vector<std::uint8_t>& bytes = next.chunk.bytes;
        const ssize_t written = ::write(m_pty.master(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return false;
            fail("write");
        }
        bytes.erase(bytes.begin(), bytes.begin() + written);
        if (!bytes.empty())
            return false;
        if (next.endsReply != 0) {
            ++m_repliesSent;
            if (m_log != nullptr)
                *m_log << FormatSentLog({next.endsReply, Clock::now().time_since_epoch()})
                       << std::endl;
        }
        m_pending.pop_front();
    }
    return true;
}

}  // namespace rv::sim

/*
 * Runs the poll loop on the pty master: receive() passes incoming bytes to the session and queues
 * its replies, and writeDue() writes those whose time has come. A blocked write makes the next
 * poll wait for POLLOUT as well. The loop ends on a stop signal or once the device vanishes; other
 * failures of poll or of a write throw.
 */
#include "wire_loop.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace rv::sim {

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

WireLoop::WireLoop(PtyDevice& pty, SensorSession& session, Pacing pacing, LineNoise noise,
                   std::optional<std::size_t> vanishAfter, std::ostream* log, int stopSignals)
    : m_pty(pty), m_session(session), m_replies(pacing, noise, vanishAfter, log), m_stopSignals(stopSignals)
{
}

WireLoop::End WireLoop::run()
{
    bool waitForWritable = false;
    while (!m_vanished) {
        std::array<pollfd, 2> watched{{
            {m_pty.master(), static_cast<short>(POLLIN | (waitForWritable || m_replies.floods() ? POLLOUT : 0)), 0},
            {m_stopSignals, POLLIN, 0},
        }};
        if (::poll(watched.data(), watched.size(), m_replies.pollTimeoutMs(waitForWritable)) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        // Checked before the terminal, so a stop request wins over input that arrived in the same
        // pass.
        if (watched[1].revents != 0)
            return End::Stopped;
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            receive();
        // After vanishing the pty is closed, so nothing may be written to it.
        if (!m_vanished)
            waitForWritable = !writeDue();
    }
    return End::Vanished;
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
    // Comes after a successful read and before the session gets the bytes: the request that finds
    // the device gone is never answered.
    if (m_replies.vanishesNow()) {
        // The tool has sent its next request and waits: pull the adapter now.
        m_pty.close();
        m_vanished = true;
        return;
    }

    const Clock::time_point now = Clock::now();
    const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(count));
    m_replies.received(bytes.size(), now);
    for (const ReplyEvent& event : m_session.receive(bytes))
        m_replies.schedule(event.wire, &event, now);
}

// False means the write would block and the rest must wait. Unlike a lost TCP connection, a failed
// write here ends the loop with an exception.
bool WireLoop::writeDue()
{
    const ReplyQueue::Flush flush = m_replies.writeDue(
        [this](std::span<const std::uint8_t> bytes) { return ::write(m_pty.master(), bytes.data(), bytes.size()); });
    if (flush == ReplyQueue::Flush::Failed)
        fail("write");
    return flush == ReplyQueue::Flush::Done;
}

}  // namespace rv::sim

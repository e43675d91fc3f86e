/*
 * Opens a raw pseudo-terminal pair and plays the far end of a serial line on its non-blocking
 * master. Since the descriptor itself never waits, poll does: write waits for room, readAvailable
 * for the first bytes, after which it drains the rest. A descriptor of -1 means closed, and both
 * calls check the master for it, so a test may close the master at any point.
 */
#include "pty_pair.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>
#endif
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace rv::testing {
namespace {

// Reads errno, so it must directly follow the failed call.
[[noreturn]] void throwErrno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtyPair::PtyPair()
{
    termios raw{};
    // Raw mode also turns echo off, so bytes the test writes do not come back to it in
    // readAvailable.
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    raw.c_cflag |= CLOCAL | CREAD;
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
        throwErrno("openpty");
    m_slavePath = name;
    // Tests poll the master; a read must never block.
    const int flags = fcntl(m_master, F_GETFL);
    if (flags == -1 || fcntl(m_master, F_SETFL, flags | O_NONBLOCK) == -1) {
        // Saved first, as close may change errno. The descriptors are closed by hand because the
        // destructor does not run when a constructor throws.
        const int error = errno;
        ::close(m_master);
        ::close(m_slave);
        throw std::system_error(error, std::generic_category(), "fcntl");
    }
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave != -1)
        ::close(m_slave);
}

bool PtyPair::write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        if (m_master == -1)
            return false;
        const ssize_t written = ::write(m_master, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return false;
            // The terminal's buffer is full: wait up to a second for the reader to make room. On a
            // timeout the result is false, though earlier bytes may already have gone out.
            pollfd fd{m_master, POLLOUT, 0};
            if (poll(&fd, 1, 1000) <= 0)
                return false;
            continue;
        }
        // The kernel may take part of the span; the loop goes on with what is left.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

std::vector<std::uint8_t> PtyPair::readAvailable(std::chrono::milliseconds timeout)
{
    std::vector<std::uint8_t> bytes;
    if (m_master == -1)
        return bytes;
    pollfd fd{m_master, POLLIN, 0};
    // A timeout, a failed poll or a hang-up without data all give an empty result.
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0 || !(fd.revents & POLLIN))
        return bytes;
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t got = ::read(m_master, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // Normally reached through EAGAIN, once the non-blocking master has been drained.
        if (got <= 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

std::size_t PtyPair::pendingAtSlave() const
{
    int count = 0;
    if (ioctl(m_slave, FIONREAD, &count) == -1)
        return 0;
    return static_cast<std::size_t>(count);
}

void PtyPair::closeMaster()
{
    if (m_master != -1)
        ::close(m_master);
    // Makes a second call harmless; the destructor calls this again after a test has closed the
    // master.
    m_master = -1;
}

}  // namespace rv::testing

/*
 * Owns the two ends of a pseudo-terminal and sets them up to pass bytes unchanged. A descriptor
 * has one owner at a time: release() gives it up, reset() closes the old one before storing the
 * new. The slave's path is read once, at construction, and reopenSlave() depends on it.
 */
#include "pty_device.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace rv::sim {

namespace {

// Reads errno, so it must directly follow the call that failed.
[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void makeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        fail("tcgetattr");
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        fail("tcsetattr");
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // release() empties other first, so moving an object onto itself keeps its descriptor open.
    reset(other.release());
    return *this;
}

int FileDescriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

PtyDevice::PtyDevice()
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        fail("openpty");
    // Both ends are owned from here on, so a throw further down still closes them.
    m_master.reset(master);
    m_slave.reset(slave);
    const char* name = ttyname(slave);
    if (name == nullptr)
        fail("ttyname");
    m_slavePath = name;
    makeRaw(slave);
    // The master is written when a reply is due; a full terminal queue must
    // not stall the loop.
    const int flags = fcntl(master, F_GETFL);
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0)
        fail("fcntl");
    if (fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || fcntl(slave, F_SETFD, FD_CLOEXEC) != 0)
        fail("fcntl");
}

void PtyDevice::reopenSlave()
{
    m_slave.reset();
    // O_NOCTTY keeps the slave from becoming the simulator's own controlling terminal, whose
    // hang-up would send it SIGHUP.
    const int slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        fail("open slave");
    m_slave.reset(slave);
}

void PtyDevice::close()
{
    m_slave.reset();
    m_master.reset();
}

}  // namespace rv::sim

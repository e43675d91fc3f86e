#include "cli/record_output.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rv::cli {

namespace {

// What poll() found: the output takes bytes, the wake descriptor turned
// readable first, or the time ran out.
enum class Readiness { Writable, Woken, TimedOut };

#ifdef Q_OS_WIN
// Windows' console and pipes offer no poll(): writes simply wait.
Readiness waitWritable(int, int, int)
{
    return Readiness::Writable;
}
#else
// timeoutMs: -1 waits without end, 0 only looks.
Readiness waitWritable(int fd, int wake, int timeoutMs)
{
    pollfd watched[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(watched, wake >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno == EINTR)
        return wake >= 0 ? waitWritable(fd, wake, 0) : Readiness::TimedOut;
    // An error or a hang-up counts as writable: the write says what it is.
    if (ready < 0 || (watched[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0)
        return Readiness::Writable;
    return ready > 0 && wake >= 0 && watched[1].revents != 0 ? Readiness::Woken : Readiness::TimedOut;
}
#endif

std::uint64_t recordsIn(const std::string& text)
{
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

RecordOutput::RecordOutput(int fd, QObject* parent) : QObject(parent), m_fd(fd), m_sink(Sink::Other)
{
#ifndef Q_OS_WIN
    struct stat info {};
    if (::fstat(fd, &info) == 0)
        m_sink = S_ISFIFO(info.st_mode) ? Sink::Pipe : S_ISSOCK(info.st_mode) ? Sink::Socket : Sink::Other;
#endif
}

RecordOutput::~RecordOutput() = default;

void RecordOutput::buffer(std::size_t capacity)
{
    m_buffered = true;
    m_capacity = capacity;
#ifndef Q_OS_WIN
    if (!m_writable) {
        m_writable = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        m_writable->setEnabled(false);
        connect(m_writable, &QSocketNotifier::activated, this, &RecordOutput::flush);
    }
#endif
}

// Bytes written, 0 when the reader has no room now, -1 with errno.
// writable: poll() has just said so, no need to ask again.
long long RecordOutput::writeSome(const char* bytes, std::size_t size, bool writable)
{
#ifdef Q_OS_WIN
    static_cast<void>(writable);
    return _write(m_fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
#else
    long long written = 0;
    if (m_sink == Sink::Socket) {
        written = ::send(m_fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
        if (!writable && waitWritable(m_fd, -1, 0) != Readiness::Writable)
            return 0;
        written = ::write(m_fd, bytes, std::min<std::size_t>(size, PIPE_BUF));
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    return written;
#endif
}

void RecordOutput::write(std::string line)
{
    writeKept(line);
}

void RecordOutput::writeKept(std::string& line)
{
    if (m_state != State::Open)
        return;
    line += '\n';
    writeLine(line);
    line.pop_back();
}

void RecordOutput::writeLine(const std::string& line)
{
    if (!m_buffered) {
        writeWaiting(line);
        return;
    }
    flush();
    if (m_state != State::Open)
        return;
    if (m_pending.size() + line.size() > m_capacity) {
        ++m_dropped;
        return;
    }
    m_pending += line;
    flush();
}

void RecordOutput::writeWaiting(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const Readiness readiness = waitWritable(m_fd, m_wake, -1);
        if (readiness == Readiness::Woken)
            return;  // the run is ending; the reader takes nothing
        const long long written =
            writeSome(text.data() + done, text.size() - done, readiness == Readiness::Writable);
        if (written < 0) {
            fail(errno);
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

void RecordOutput::flush()
{
    std::size_t sent = 0;
    while (m_state == State::Open && sent < m_pending.size()) {
        const long long written = writeSome(m_pending.data() + sent, m_pending.size() - sent, false);
        if (written < 0)
            fail(errno);
        else if (written == 0)
            break;
        else
            sent += static_cast<std::size_t>(written);
    }
    m_pending.erase(0, sent);
    if (m_writable)
        m_writable->setEnabled(m_state == State::Open && !m_pending.empty());
}

void RecordOutput::finish(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    flush();
    while (m_state == State::Open && !m_pending.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || waitWritable(m_fd, m_wake, static_cast<int>(left.count())) != Readiness::Writable)
            break;
        flush();
    }
    m_dropped += recordsIn(m_pending);
    m_pending.clear();
    if (m_writable)
        m_writable->setEnabled(false);
}

void RecordOutput::fail(int error)
{
    m_state = error == EPIPE ? State::Closed : State::Failed;
    m_error = error;
    m_pending.clear();
    // Said from the event loop: the write that failed may sit deep in a
    // caller that is not ready to end the run.
    QMetaObject::invokeMethod(this, &RecordOutput::ended, Qt::QueuedConnection);
}

}  // namespace rv::cli

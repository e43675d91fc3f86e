/*
 * Carries a signal from its handler into the event loop, where drain() emits interrupted(). On
 * POSIX the handler writes a byte to a pipe watched by a socket notifier; elsewhere it sets a flag
 * that a timer looks at every 100 ms. Pipe and flag are static, so one instance at a time may
 * exist.
 */
#include "cli/interrupt_notifier.h"

#include <QSocketNotifier>
#include <QTimer>

#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace rv::cli {

namespace {

// A signal handler can reach nothing but static storage: the write end of
// the pipe (POSIX) or a flag the event loop looks at (elsewhere).
#ifdef Q_OS_UNIX
int g_signalPipe[2] = {-1, -1};

extern "C" void onSignal(int)
{
    const char byte = 1;
    // write() is async-signal-safe. A full pipe drops the byte, which loses nothing: it is
    // readable already.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}
#else
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onSignal(int)
{
    g_interrupted = 1;
}
#endif

}  // namespace

InterruptNotifier::InterruptNotifier(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    // Without a pipe no handler is installed: signals keep their previous action and descriptor()
    // stays -1.
    if (::pipe(g_signalPipe) == 0) {
        for (const int fd : g_signalPipe)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        for (const int fd : g_signalPipe)
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &InterruptNotifier::drain);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
#else
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &InterruptNotifier::drain);
    timer->start(100);
    std::signal(SIGINT, onSignal);
#endif
}

InterruptNotifier::~InterruptNotifier()
{
    // Default actions come back before the pipe closes, so the handler never writes to a closed
    // descriptor.
    std::signal(SIGINT, SIG_DFL);
#ifdef Q_OS_UNIX
    std::signal(SIGTERM, SIG_DFL);
    for (int& fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#endif
}

int InterruptNotifier::descriptor() const
{
#ifdef Q_OS_UNIX
    return g_signalPipe[0];
#else
    return -1;
#endif
}

void InterruptNotifier::drain()
{
#ifdef Q_OS_UNIX
    char bytes[16];
    // One read takes up to 16 bytes, so three quick signals may give a single interrupted().
    if (::read(g_signalPipe[0], bytes, sizeof bytes) > 0)
        emit interrupted();
#else
    if (g_interrupted) {
        g_interrupted = 0;
        emit interrupted();
    }
#endif
}

}  // namespace rv::cli

#include "process/stop_signals.h"

#include <QSocketNotifier>
#include <QTimer>

#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace rv {

namespace {

// A signal handler can reach nothing but static storage: the write end of
// the pipe (POSIX) or the number the event loop looks at (elsewhere).
#ifdef Q_OS_UNIX
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_pending = 0;

extern "C" void onSignal(int signal)
{
    if (g_pending != 0) {
        // The program did not end on the first: this one is not caught.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        return;
    }
    g_pending = 1;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}
#else
constexpr int kWatched[] = {SIGINT, SIGTERM};

volatile std::sig_atomic_t g_signal = 0;

extern "C" void onSignal(int signal)
{
    g_signal = signal;
}
#endif

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::pipe(g_signalPipe) != 0)
        return;
    for (const int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    g_pending = 0;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &StopSignals::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts resume, so no read or write of the
    // program sees EINTR because of it.
    action.sa_flags = SA_RESTART;
    for (const int signal : kWatched) {
        // One ignored when the program started stays so: nohup's SIGHUP,
        // a shell's SIGINT for a job in the background.
        struct sigaction inherited {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) == 0)
            m_caught.push_back(signal);
    }
#else
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &StopSignals::drain);
    timer->start(100);
    for (const int signal : kWatched) {
        std::signal(signal, onSignal);
        m_caught.push_back(signal);
    }
#endif
}

StopSignals::~StopSignals()
{
    for (const int signal : m_caught)
        std::signal(signal, SIG_DFL);
#ifdef Q_OS_UNIX
    for (int& fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#endif
}

int StopSignals::wakeDescriptor() const
{
#ifdef Q_OS_UNIX
    return g_signalPipe[0];
#else
    return -1;
#endif
}

void StopSignals::drain()
{
    int signal = 0;
#ifdef Q_OS_UNIX
    unsigned char bytes[16];
    const auto count = ::read(g_signalPipe[0], bytes, sizeof bytes);
    if (count > 0)
        signal = bytes[0];
#else
    signal = g_signal;
#endif
    if (signal == 0 || m_received)
        return;
    m_received = signal;
    emit arrived(signal);
}

std::string SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
        return "SIGHUP";
#endif
    default:
        return "signal " + std::to_string(signal);
    }
}

int ExitStatusAfter(int signal)
{
    return 128 + signal;
}

}  // namespace rv

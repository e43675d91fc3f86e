#include "process/poll_event_dispatcher.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace rv {

namespace {

short pollEventsOf(QSocketNotifier::Type type)
{
    switch (type) {
    case QSocketNotifier::Read:
        return POLLIN;
    case QSocketNotifier::Write:
        return POLLOUT;
    case QSocketNotifier::Exception:
        return POLLPRI;
    }
    return 0;
}

// The poll() results that make a notifier of the type fire.
short firingEventsOf(QSocketNotifier::Type type)
{
    switch (type) {
    case QSocketNotifier::Read:
        return POLLIN | POLLHUP | POLLERR;
    case QSocketNotifier::Write:
        return POLLOUT | POLLERR;
    case QSocketNotifier::Exception:
        return POLLPRI | POLLERR;
    }
    return 0;
}

const char* typeName(QSocketNotifier::Type type)
{
    switch (type) {
    case QSocketNotifier::Read:
        return "Read";
    case QSocketNotifier::Write:
        return "Write";
    case QSocketNotifier::Exception:
        return "Exception";
    }
    return "";
}

}  // namespace

std::unique_ptr<PollEventDispatcher> PollEventDispatcher::make()
{
    const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<PollEventDispatcher>(new PollEventDispatcher(descriptor));
}

PollEventDispatcher::PollEventDispatcher(int wakeDescriptor) : m_wakeDescriptor(wakeDescriptor) {}

PollEventDispatcher::~PollEventDispatcher()
{
    ::close(m_wakeDescriptor);
}

void PollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    m_notifiers.push_back(notifier);
    m_pollFdsStale = true;
}

void PollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const auto found = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
    if (found == m_notifiers.end())
        return;
    m_notifiers.erase(found);
    m_pollFdsStale = true;
    std::replace(m_ready.begin(), m_ready.end(), notifier, static_cast<QSocketNotifier*>(nullptr));
}

void PollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    m_timers.push_back({timerId, interval, timerType, object, Clock::now() + std::chrono::milliseconds(interval),
                        m_pass, 0, false});
}

bool PollEventDispatcher::unregisterTimer(int timerId)
{
    const auto found =
        std::find_if(m_timers.begin(), m_timers.end(), [timerId](const Timer& timer) { return timer.id == timerId; });
    if (found == m_timers.end())
        return false;
    m_timers.erase(found);
    return true;
}

bool PollEventDispatcher::unregisterTimers(QObject* object)
{
    return std::erase_if(m_timers, [object](const Timer& timer) { return timer.object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> PollEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> timers;
    for (const Timer& timer : m_timers) {
        if (timer.object == object)
            timers.append(TimerInfo(timer.id, static_cast<int>(timer.interval), timer.type));
    }
    return timers;
}

int PollEventDispatcher::remainingTime(int timerId)
{
    const auto found =
        std::find_if(m_timers.begin(), m_timers.end(), [timerId](const Timer& timer) { return timer.id == timerId; });
    if (found == m_timers.end())
        return -1;
    // Rounded up, as Qt's dispatcher does: a timer is never said due sooner
    // than it is.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(found->due - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void PollEventDispatcher::wakeUp()
{
    // One count in the eventfd until the loop has read it: a burst of posts
    // from other threads is one write.
    if (!m_wakePending.exchange(true)) {
        const eventfd_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeDescriptor, &one, sizeof one);
    }
}

void PollEventDispatcher::interrupt()
{
    m_interrupted.store(true);
    wakeUp();
}

const timespec* PollEventDispatcher::timeUntilFirstTimer(timespec& storage) const
{
    if (m_timers.empty())
        return nullptr;
    Clock::time_point first = Clock::time_point::max();
    for (const Timer& timer : m_timers) {
        if (!timer.inEvent)
            first = std::min(first, timer.due);
    }
    if (first == Clock::time_point::max())
        return nullptr;
    const auto left = std::max(first - Clock::now(), Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    storage.tv_sec = static_cast<time_t>(seconds.count());
    storage.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
    return &storage;
}

bool PollEventDispatcher::wait(bool withNotifiers, const timespec* timeout)
{
    if (m_pollFdsStale) {
        m_pollFds.clear();
        for (const QSocketNotifier* notifier : m_notifiers)
            m_pollFds.push_back({static_cast<int>(notifier->socket()), pollEventsOf(notifier->type()), 0});
        m_pollFds.push_back({m_wakeDescriptor, POLLIN, 0});
        m_pollFdsStale = false;
    }
    // Without the notifiers only the wake descriptor, the last, is watched.
    pollfd* const first = withNotifiers ? m_pollFds.data() : &m_pollFds.back();
    const auto count = static_cast<nfds_t>(withNotifiers ? m_pollFds.size() : 1);
    for (pollfd* fd = first; fd != first + count; ++fd)
        fd->revents = 0;
    const int result = ::ppoll(first, count, timeout, nullptr);
    if (result < 0 && errno != EINTR)
        qErrnoWarning("ppoll");
    if (result <= 0)
        return false;
    if (m_pollFds.back().revents & POLLIN) {
        // Read before the flag is cleared: a wake between the two finds the
        // flag still set and writes nothing, but its event was posted before
        // it, and the next pass sends the posted events before it waits.
        eventfd_t wakes = 0;
        [[maybe_unused]] const auto read = ::read(m_wakeDescriptor, &wakes, sizeof wakes);
        m_wakePending.store(false);
    }
    return true;
}

void PollEventDispatcher::disableInvalid()
{
    std::vector<QSocketNotifier*> invalid;
    for (std::size_t i = 0; i < m_notifiers.size(); ++i) {
        if (m_pollFds[i].revents & POLLNVAL)
            invalid.push_back(m_notifiers[i]);
    }
    for (QSocketNotifier* notifier : invalid) {
        qWarning("QSocketNotifier: Invalid socket %d and type '%s', disabling...", static_cast<int>(notifier->socket()),
                 typeName(notifier->type()));
        notifier->setEnabled(false);
    }
}

int PollEventDispatcher::activateNotifiers()
{
    // The ready notifiers are taken before any fires: a slot may change the
    // list. A nested pass (a slot that runs the loop) adds its own after
    // these and takes them away again before it returns.
    const std::size_t begin = m_ready.size();
    bool invalid = false;
    for (std::size_t i = 0; i < m_notifiers.size(); ++i) {
        const short revents = m_pollFds[i].revents;
        if (revents == 0)
            continue;
        invalid = invalid || (revents & POLLNVAL) != 0;
        if (revents & firingEventsOf(m_notifiers[i]->type()))
            m_ready.push_back(m_notifiers[i]);
    }
    if (invalid)
        disableInvalid();
    const std::size_t end = m_ready.size();
    int fired = 0;
    for (std::size_t i = begin; i < end; ++i) {
        QSocketNotifier* const notifier = std::exchange(m_ready[i], nullptr);
        if (!notifier)
            continue;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        ++fired;
    }
    m_ready.resize(begin);
    return fired;
}

int PollEventDispatcher::activateTimers()
{
    const std::uint64_t pass = ++m_pass;
    const Clock::time_point now = Clock::now();
    int fired = 0;
    for (;;) {
        // The first due of those not fired in this pass; ties go to the one
        // started first, which stands first in the vector.
        Timer* next = nullptr;
        for (Timer& timer : m_timers) {
            if (timer.due <= now && timer.startedInPass < pass && timer.firedInPass != pass && !timer.inEvent &&
                (!next || timer.due < next->due))
                next = &timer;
        }
        if (!next)
            return fired;
        next->firedInPass = pass;
        const auto interval = std::chrono::milliseconds(next->interval);
        next->due += interval;
        if (next->due < now)
            next->due = now + interval;
        next->inEvent = true;
        const int id = next->id;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(next->object, &event);
        ++fired;
        // The handler may have stopped it, started others, or stopped it and
        // started another under the same id (which is not in an event).
        for (Timer& timer : m_timers) {
            if (timer.id == id)
                timer.inEvent = false;
        }
    }
}

void PollEventDispatcher::connectNotify(const QMetaMethod& signal)
{
    // Never cleared: a disconnection is not always told, and an emission
    // too many is harmless.
    if (signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::aboutToBlock))
        m_aboutToBlockHeard.store(true);
    else if (signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::awake))
        m_awakeHeard.store(true);
}

bool PollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted.store(false);
    if (m_awakeHeard.load(std::memory_order_relaxed))
        emit awake();
    QCoreApplication::sendPostedEvents();

    const bool withTimers = !flags.testFlag(QEventLoop::X11ExcludeTimers);
    const bool withNotifiers = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !m_interrupted.load();
    if (canWait && m_aboutToBlockHeard.load(std::memory_order_relaxed))
        emit aboutToBlock();
    if (m_interrupted.load())
        return false;

    timespec storage{0, 0};
    const timespec* timeout = &storage;
    if (canWait)
        timeout = withTimers ? timeUntilFirstTimer(storage) : nullptr;

    int handled = 0;
    if (wait(withNotifiers, timeout)) {
        ++handled;
        if (withNotifiers)
            handled += activateNotifiers();
    }
    if (withTimers)
        handled += activateTimers();
    return handled > 0;
}

}  // namespace rv

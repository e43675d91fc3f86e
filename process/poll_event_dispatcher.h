#pragma once

#include <QAbstractEventDispatcher>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace rv {

// An event dispatcher for one thread over a plain ppoll(): socket
// notifiers, timers, posted events (deferred deletes among them) and wake-ups
// from other threads, what a program without windows needs and no more.
// Qt's own dispatcher walks a hash of notifiers, a sorted list of timers and
// a rebuilt array of descriptors at every pass; here a pass is one look at
// a short vector of timers and one ppoll() over descriptors kept from the
// last pass, and neither a timer started and stopped nor a pass allocates
// once the vectors have grown to the program's needs.
//
// The rules are Qt's own dispatcher's, so a program behaves the same on
// either:
// - A pass sends the posted events first, waits (only with
//   WaitForMoreEvents, and not once interrupted) until a descriptor is
//   ready or the first timer is due, then activates the ready notifiers in
//   the order they were registered, then the due timers.
// - A read notifier fires on POLLIN, POLLHUP or POLLERR, a write notifier
//   on POLLOUT or POLLERR, an exception notifier on POLLPRI or POLLERR. A
//   notifier disabled or deleted during the pass (by the slot of another)
//   no longer fires in it; one enabled during the pass waits for the next.
//   A descriptor poll() calls invalid (POLLNVAL) gets a warning and its
//   notifier is disabled.
// - Due timers fire in the order they are due (those due together in the
//   order they were started), each at most once a pass, and a timer started
//   during the pass waits for the next, so a zero-interval timer lets the
//   loop look at its descriptors between its shots. A repeating timer's
//   next shot is one interval after the last was due, or one interval from
//   now when it is late. A timer whose event is still being handled (a
//   nested loop in its handler) does not fire again inside it. Every timer
//   type is kept to the millisecond, as a precise one: a coarse timer may
//   be that exact.
// - wakeUp() and interrupt() may come from any thread: an eventfd ends the
//   wait. interrupt() makes the pass under way return without waiting.
// - ExcludeSocketNotifiers leaves the notifiers for a later pass, and
//   X11ExcludeTimers the timers; the posted events are always sent.
//
// make() gives none when the kernel gives no eventfd (no descriptor left).
// Linux only (ppoll, eventfd).
class PollEventDispatcher final : public QAbstractEventDispatcher {
    Q_OBJECT

public:
    static std::unique_ptr<PollEventDispatcher> make();
    ~PollEventDispatcher() override;
    PollEventDispatcher(const PollEventDispatcher&) = delete;
    PollEventDispatcher& operator=(const PollEventDispatcher&) = delete;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    using Clock = std::chrono::steady_clock;

    struct Timer {
        int id;
        qint64 interval;  // ms
        Qt::TimerType type;
        QObject* object;
        Clock::time_point due;
        std::uint64_t startedInPass;  // fires from the pass after it
        std::uint64_t firedInPass;
        bool inEvent;
    };

    explicit PollEventDispatcher(int wakeDescriptor);
    bool wait(bool withNotifiers, const timespec* timeout);
    int activateNotifiers();
    int activateTimers();
    const timespec* timeUntilFirstTimer(timespec& storage) const;
    void disableInvalid();

    int m_wakeDescriptor;
    std::atomic<bool> m_wakePending{false};
    std::atomic<bool> m_interrupted{false};
    // aboutToBlock() and awake() are emitted once something has been
    // connected to them: an emission nobody hears still costs Qt's activate,
    // twice each a poll.
    std::atomic<bool> m_aboutToBlockHeard{false};
    std::atomic<bool> m_awakeHeard{false};
    // The registered notifiers and their descriptors, in the same order;
    // the wake descriptor is the last of m_pollFds.
    std::vector<QSocketNotifier*> m_notifiers;
    std::vector<pollfd> m_pollFds;
    bool m_pollFdsStale = true;
    // Notifiers ready in the passes under way (a nested pass adds its own
    // after its caller's); one that goes away is nulled here.
    std::vector<QSocketNotifier*> m_ready;
    std::vector<Timer> m_timers;
    std::uint64_t m_pass = 0;
};

}  // namespace rv

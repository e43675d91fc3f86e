// The lean event dispatcher's rules, each as Qt's own dispatcher keeps it:
// timers in the order they are due, each at most once a pass; notifiers
// taken before any fires, so one a slot disables or enables waits; posted
// events, deferred deletes and wake-ups from other threads; the pass's
// flags. The whole program runs on it (main() installs it).

#include "process/poll_event_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 5s;  // "ends, not hangs"

// One pass of the dispatcher, as the event loop makes it.
bool pass(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents)
{
    return QCoreApplication::eventDispatcher()->processEvents(flags);
}

// Runs an event loop until done() holds, at most kBound; says whether it
// held.
bool runUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    QEventLoop loop;
    QTimer tick;  // looks at done() now and then
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (done() || std::chrono::steady_clock::now() >= deadline)
            loop.quit();
    });
    tick.start(10);
    if (!done())
        loop.exec();
    return done();
}

// Runs the loop for a while.
void runFor(std::chrono::milliseconds span)
{
    const auto until = std::chrono::steady_clock::now() + span;
    runUntil([until] { return std::chrono::steady_clock::now() >= until; });
}

// Notes the timers that fire, by their index in the order they started.
class TimerLog final : public QObject {
public:
    int start(std::chrono::milliseconds interval, Qt::TimerType type = Qt::PreciseTimer)
    {
        m_ids.push_back(startTimer(interval, type));
        return static_cast<int>(m_ids.size()) - 1;
    }
    void stop(int index) { killTimer(m_ids.at(static_cast<std::size_t>(index))); }
    int id(int index) const { return m_ids.at(static_cast<std::size_t>(index)); }

    std::vector<int> fired;                // indices, in the order they fired
    bool singleShots = true;               // each timer stopped at its shot
    std::function<void(int index)> onShot;  // after the shot is noted

protected:
    void timerEvent(QTimerEvent* event) override
    {
        const auto found = std::find(m_ids.begin(), m_ids.end(), event->timerId());
        ASSERT_NE(found, m_ids.end());
        const int index = static_cast<int>(found - m_ids.begin());
        fired.push_back(index);
        if (singleShots)
            killTimer(event->timerId());
        if (onShot)
            onShot(index);
    }

private:
    std::vector<int> m_ids;
};

struct Pipe {
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void put() const { ASSERT_EQ(::write(write, "x", 1), 1); }
    void closeRead() { closeEnd(read); }
    void closeWrite() { closeEnd(write); }
    static void closeEnd(int& end)
    {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    int read = -1;
    int write = -1;
};

class PollEventDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(dynamic_cast<rv::PollEventDispatcher*>(QCoreApplication::eventDispatcher()), nullptr);
        // Nothing left from the test before.
        QCoreApplication::sendPostedEvents();
    }
};

// --- Timers in the order they are due -----------------------------------

struct OrderRow {
    std::string name;
    std::vector<int> intervalsMs;  // started in this order
    std::vector<int> firing;       // indices, in the order they must fire
};

class TimerOrder : public PollEventDispatcherTest, public ::testing::WithParamInterface<OrderRow> {};

TEST_P(TimerOrder, FireInTheOrderTheyAreDue)
{
    TimerLog log;
    for (const int interval : GetParam().intervalsMs)
        log.start(std::chrono::milliseconds(interval));
    ASSERT_TRUE(runUntil([&] { return log.fired.size() == GetParam().firing.size(); }));
    EXPECT_EQ(log.fired, GetParam().firing);
}

INSTANTIATE_TEST_SUITE_P(Rows, TimerOrder,
                         ::testing::Values(OrderRow{"SoonestFirst", {60, 20, 40}, {1, 2, 0}},
                                           OrderRow{"TogetherInStartOrder", {30, 30, 30}, {0, 1, 2}},
                                           OrderRow{"ZeroBeforeAnyInterval", {10, 0, 0}, {1, 2, 0}},
                                           OrderRow{"ZeroAfterZeroInStartOrder", {0, 0, 0}, {0, 1, 2}}),
                         [](const auto& row) { return row.param.name; });

// --- Each timer at most once a pass --------------------------------------

TEST_F(PollEventDispatcherTest, RepeatingZeroTimerFiresOnceAPass)
{
    TimerLog log;
    log.singleShots = false;
    log.start(0ms);
    for (int i = 0; i < 3; ++i)
        pass();
    EXPECT_EQ(log.fired.size(), 3u);
    log.stop(0);
    pass();
    EXPECT_EQ(log.fired.size(), 3u);
}

TEST_F(PollEventDispatcherTest, ZeroTimerStartedInAPassWaitsForTheNext)
{
    TimerLog log;
    log.singleShots = false;
    log.onShot = [&log](int index) {
        if (index != 0)
            return;
        log.start(0ms);
        log.stop(0);
    };
    log.start(0ms);
    pass();
    EXPECT_EQ(log.fired, std::vector<int>({0}));
    pass();
    EXPECT_EQ(log.fired, std::vector<int>({0, 1}));
}

TEST_F(PollEventDispatcherTest, TimerStoppedByAnotherDueInTheSamePassDoesNotFire)
{
    TimerLog log;
    log.start(0ms);
    log.start(0ms);
    log.onShot = [&log](int index) {
        if (index == 0)
            log.stop(1);
    };
    pass();
    pass();
    EXPECT_EQ(log.fired, std::vector<int>({0}));
}

TEST_F(PollEventDispatcherTest, TimerDoesNotFireInsideItsOwnHandler)
{
    // The handler runs the loop: its own timer, due again at every pass,
    // stays out of those passes; another timer does not.
    TimerLog log;
    log.singleShots = false;
    int nestedShots = -1;
    log.onShot = [&](int index) {
        if (index != 0 || nestedShots >= 0)
            return;
        for (int i = 0; i < 3; ++i)
            pass();
        nestedShots = static_cast<int>(log.fired.size()) - 1;
    };
    log.start(0ms);
    log.start(0ms);
    pass();
    log.stop(0);
    log.stop(1);
    EXPECT_EQ(log.fired.front(), 0);
    EXPECT_EQ(std::count(log.fired.begin(), log.fired.end(), 0), 1);
    EXPECT_EQ(nestedShots, 3);  // the other timer, once in each nested pass
}

TEST_F(PollEventDispatcherTest, RemainingTimeRoundsUpAndKnowsOnlyItsTimers)
{
    TimerLog log;
    log.start(10s);
    log.start(0ms);
    const int left = QCoreApplication::eventDispatcher()->remainingTime(log.id(0));
    EXPECT_GT(left, 9000);
    EXPECT_LE(left, 10000);
    EXPECT_EQ(QCoreApplication::eventDispatcher()->remainingTime(log.id(1)), 0);
    log.stop(0);
    EXPECT_EQ(QCoreApplication::eventDispatcher()->remainingTime(log.id(0)), -1);
}

TEST_F(PollEventDispatcherTest, RegisteredTimersAreTheObjectsOwn)
{
    TimerLog log;
    TimerLog other;
    log.start(100ms, Qt::CoarseTimer);
    log.start(2s, Qt::VeryCoarseTimer);
    other.start(50ms);
    const auto timers = QCoreApplication::eventDispatcher()->registeredTimers(&log);
    ASSERT_EQ(timers.size(), 2);
    EXPECT_EQ(timers[0].timerId, log.id(0));
    EXPECT_EQ(timers[0].interval, 100);
    EXPECT_EQ(timers[0].timerType, Qt::CoarseTimer);
    EXPECT_EQ(timers[1].interval, 2000);
    EXPECT_EQ(timers[1].timerType, Qt::VeryCoarseTimer);
}

class TimerTypes : public PollEventDispatcherTest, public ::testing::WithParamInterface<Qt::TimerType> {};

TEST_P(TimerTypes, SingleShotFiresOnce)
{
    int shots = 0;
    QTimer::singleShot(20ms, GetParam(), [&shots] { ++shots; });
    ASSERT_TRUE(runUntil([&] { return shots > 0; }));
    runFor(100ms);  // nothing more comes
    EXPECT_EQ(shots, 1);
}

INSTANTIATE_TEST_SUITE_P(Types, TimerTypes, ::testing::Values(Qt::PreciseTimer, Qt::CoarseTimer, Qt::VeryCoarseTimer));

TEST_F(PollEventDispatcherTest, ExcludedTimersWaitForAPassWithThem)
{
    TimerLog log;
    log.start(0ms);
    pass(QEventLoop::X11ExcludeTimers);
    EXPECT_TRUE(log.fired.empty());
    pass();
    EXPECT_EQ(log.fired.size(), 1u);
}

TEST_F(PollEventDispatcherTest, PassWithoutWaitReturnsBeforeATimerIsDue)
{
    TimerLog log;
    log.start(10s);
    const auto started = std::chrono::steady_clock::now();
    pass();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kBound);
    EXPECT_TRUE(log.fired.empty());
}

// --- Socket notifiers ----------------------------------------------------

// Two read notifiers on two ready pipes; what the first slot to run does to
// the other one, and how many fire in the first pass and in the second.
struct NotifierRow {
    std::string name;
    bool secondEnabled;                                  // at the start
    std::function<void(QSocketNotifier*& other)> inSlot;  // run by the first to fire
    int firstPass;
    int secondPass;
};

class NotifierPasses : public PollEventDispatcherTest, public ::testing::WithParamInterface<NotifierRow> {};

TEST_P(NotifierPasses, TakenBeforeAnyFires)
{
    Pipe pipes[2];
    pipes[0].put();
    pipes[1].put();
    QObject owner;
    QSocketNotifier* notifiers[2] = {};
    int fired = 0;
    bool slotRan = false;
    for (int i = 0; i < 2; ++i) {
        notifiers[i] = new QSocketNotifier(pipes[i].read, QSocketNotifier::Read, &owner);
        QObject::connect(notifiers[i], &QSocketNotifier::activated, [&, i] {
            ++fired;
            char byte;
            [[maybe_unused]] const auto got = ::read(pipes[i].read, &byte, 1);
            if (!std::exchange(slotRan, true))
                GetParam().inSlot(notifiers[1 - i]);
        });
    }
    notifiers[1]->setEnabled(GetParam().secondEnabled);
    pass();
    EXPECT_EQ(fired, GetParam().firstPass);
    pass();
    EXPECT_EQ(fired, GetParam().firstPass + GetParam().secondPass);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NotifierPasses,
    ::testing::Values(NotifierRow{"BothReadyBothFire", true, [](QSocketNotifier*&) {}, 2, 0},
                      NotifierRow{"DisabledByTheOthersSlot", true,
                                  [](QSocketNotifier*& other) { other->setEnabled(false); }, 1, 0},
                      NotifierRow{"DeletedByTheOthersSlot", true,
                                  [](QSocketNotifier*& other) {
                                      delete other;
                                      other = nullptr;
                                  },
                                  1, 0},
                      NotifierRow{"EnabledDuringThePassWaitsForTheNext", false,
                                  [](QSocketNotifier*& other) { other->setEnabled(true); }, 1, 1},
                      NotifierRow{"DisabledAndEnabledAgainWaitsForTheNext", true,
                                  [](QSocketNotifier*& other) {
                                      other->setEnabled(false);
                                      other->setEnabled(true);
                                  },
                                  1, 1}),
    [](const auto& row) { return row.param.name; });

// What makes a notifier of each type fire.
struct ReadyRow {
    std::string name;
    QSocketNotifier::Type type;
    std::function<void(Pipe&)> make;  // the pipe's state
    bool onWriteEnd;
    bool fires;
};

class NotifierReady : public PollEventDispatcherTest, public ::testing::WithParamInterface<ReadyRow> {};

TEST_P(NotifierReady, FiresWhenTheDescriptorIs)
{
    Pipe pipe;
    QSocketNotifier notifier(GetParam().onWriteEnd ? pipe.write : pipe.read, GetParam().type);
    int fired = 0;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { ++fired; });
    GetParam().make(pipe);
    pass();
    EXPECT_EQ(fired > 0, GetParam().fires);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NotifierReady,
    ::testing::Values(ReadyRow{"ReadWithBytes", QSocketNotifier::Read, [](Pipe& p) { p.put(); }, false, true},
                      ReadyRow{"ReadWithout", QSocketNotifier::Read, [](Pipe&) {}, false, false},
                      ReadyRow{"ReadAtHangUp", QSocketNotifier::Read, [](Pipe& p) { p.closeWrite(); }, false, true},
                      ReadyRow{"WriteWithRoom", QSocketNotifier::Write, [](Pipe&) {}, true, true},
                      ReadyRow{"WriteToNoReader", QSocketNotifier::Write, [](Pipe& p) { p.closeRead(); }, true, true},
                      ReadyRow{"ExceptionOnAPlainPipe", QSocketNotifier::Exception, [](Pipe& p) { p.put(); }, false,
                               false}),
    [](const auto& row) { return row.param.name; });

TEST_F(PollEventDispatcherTest, ExcludedNotifiersWaitForAPassWithThem)
{
    Pipe pipe;
    pipe.put();
    QSocketNotifier notifier(pipe.read, QSocketNotifier::Read);
    int fired = 0;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { ++fired; });
    pass(QEventLoop::ExcludeSocketNotifiers);
    EXPECT_EQ(fired, 0);
    pass();
    EXPECT_EQ(fired, 1);
}

TEST_F(PollEventDispatcherTest, InvalidDescriptorDisablesItsNotifier)
{
    Pipe pipe;
    QSocketNotifier notifier(pipe.read, QSocketNotifier::Read);
    int fired = 0;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { ++fired; });
    pipe.closeRead();
    pass();
    EXPECT_FALSE(notifier.isEnabled());
    EXPECT_EQ(fired, 0);
}

// --- Posted events and other threads -------------------------------------

TEST_F(PollEventDispatcherTest, DeleteLaterDeletesOnceBackInTheLoop)
{
    // Asked for in a slot of the loop: not during the slot, once the loop
    // has it back.
    QPointer<QObject> object = new QObject;  // deleted by the loop
    bool aliveAfterAsking = false;
    QTimer::singleShot(0, [&] {
        object->deleteLater();
        QCoreApplication::sendPostedEvents();
        aliveAfterAsking = !object.isNull();
    });
    ASSERT_TRUE(runUntil([&] { return object.isNull(); }));
    EXPECT_TRUE(aliveAfterAsking);
}

TEST_F(PollEventDispatcherTest, PostFromAnotherThreadEndsTheWait)
{
    // No timer and no notifier: only the wake-up ends the wait. The guard
    // is there to end the test, not the wait.
    QEventLoop loop;
    bool delivered = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(kBound);
    std::thread poster([&] {
        std::this_thread::sleep_for(50ms);
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                delivered = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    loop.exec();
    poster.join();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(guard.isActive());
}

TEST_F(PollEventDispatcherTest, ExitFromAnotherThreadInterruptsTheWait)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    bool guardFired = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        loop.quit();
    });
    guard.start(kBound);
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        loop.exit(3);
    });
    const int code = loop.exec();
    stopper.join();
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(guardFired);
}

TEST_F(PollEventDispatcherTest, InterruptedPassDoesNotWait)
{
    TimerLog log;
    log.start(10s);
    QCoreApplication::eventDispatcher()->interrupt();
    // The interrupt is seen by the pass under way; this one begins after it
    // and must still not sleep through: the wake-up it left ends the wait.
    const auto started = std::chrono::steady_clock::now();
    pass(QEventLoop::WaitForMoreEvents);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kBound);
}

// The dispatcher skips the two signals while nobody listens: a listener
// that comes after passes nobody heard still hears the next.
TEST_F(PollEventDispatcherTest, AboutToBlockAndAwakeReachListenersThatComeLate)
{
    pass();
    QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher();
    int blocked = 0;
    int awoken = 0;
    const auto blocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { ++blocked; });
    const auto waking = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++awoken; });
    TimerLog log;
    log.start(1ms);
    pass(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(blocking);
    QObject::disconnect(waking);
    EXPECT_GE(blocked, 1);
    EXPECT_GE(awoken, 1);
}

TEST_F(PollEventDispatcherTest, HostLookupAnswersFromItsThread)
{
    bool answered = false;
    QHostInfo::lookupHost(QStringLiteral("localhost"), qApp, [&answered](const QHostInfo&) { answered = true; });
    ASSERT_TRUE(runUntil([&] { return answered; }));
}

}  // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<rv::PollEventDispatcher> dispatcher = rv::PollEventDispatcher::make();
    if (!dispatcher)
        return 1;
    QCoreApplication::setEventDispatcher(dispatcher.release());  // the application owns it
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#pragma once

#include "master/poll_record.h"
#include "master/modbus_master.h"
#include "reply/read_request.h"

#include <QObject>
#include <QString>
#include <QBasicTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rv::master {

// A poll run: which sensors, how often, and when it ends.
struct PollPlan {
    // "COMn" or a device path, as ModbusMaster::open takes it.
    QString port;
    // Polled in this order each round; at least one.
    std::vector<std::uint8_t> addresses;
    std::chrono::milliseconds interval{1000};
    TransactionSettings transaction;
    // End after this many rounds (a round polls every address once, as
    // mbpoll's -1 reads each of its addresses once); none: until stop().
    std::optional<long> rounds;
    // Start no round this long after the run began, or later.
    std::optional<std::chrono::milliseconds> duration;
    // A port that cannot be opened, or went away, is tried again this long
    // after (or after the interval, when longer).
    std::chrono::milliseconds reopenDelay{1000};
    // What stamps each record, in place of the system's clock: a run played
    // across a midnight.
    std::function<std::chrono::system_clock::time_point()> wallClock;
};

// Who is handed each record by a direct call, before polled() is emitted:
// the run (poll_run.h), which composes the loop and hears every record.
class PollRecordListener {
public:
    virtual void pollRecorded(const PollRecord& record) = 0;

protected:
    ~PollRecordListener() = default;
};

// Polls registers 0-7 of each sensor in turn, one round of the addresses
// every interval, over a ModbusMaster: its timeout, retries and whole-reply
// checks. Both rv7316e-monitor and rv7316e-cli poll run on it.
//
// Rounds start on the interval's beat. A sensor that stays silent costs its
// own timeout and retries in each round and nothing more; a round that
// takes longer than the interval is followed by the next at once, on a new
// beat, never by a backlog.
//
// A gateway's port counts as open once its connection is up; one that
// cannot be reached is reported as a port that cannot be opened.
//
// A port that cannot be opened, or goes away, is reported once and retried
// every plan.reopenDelay (or every interval, when longer); polling resumes by
// itself, on a new beat, when the port returns. A loss ends the round with
// a PortLost record for each of its sensors not yet polled, so every round
// gives one record per address.
//
// A line that is never silent for 3.5 characters (a babbling gateway) gets
// no request: each poll then ends after its timeout and retries as a
// no-reply record whose detail says so, and the beat, the rounds and the
// duration hold as for a silent sensor.
//
// Every signal may be answered by stop().
class PollLoop final : public QObject, private VerdictListener {
    Q_OBJECT

public:
    // The loop polls over master, which outlives it, and hears its verdicts
    // by a direct call (one loop a master). A port already open there is
    // used as it is; otherwise the loop opens plan.port.
    explicit PollLoop(ModbusMaster& master, QObject* parent = nullptr);
    ~PollLoop() override;

    // Handed each record before polled() is emitted; none by default. It
    // outlives the loop or sets none before it goes.
    void setRecordListener(PollRecordListener* listener) { m_recordListener = listener; }

    // Starts the first round at once. Refuses (false, nothing starts) a plan
    // without addresses or with an interval below 1 ms.
    bool start(PollPlan plan);
    // Ends the run: a transaction in flight is dropped, the port closed.
    void stop();
    // Ends the run once the poll in flight has its record (after the attempt
    // under way: no retry), so a reply already on the wire is kept; at once
    // when none is in flight, or when its first request has not gone out
    // yet (it waits for the line's silence: no record then, as no poll took
    // place). finished() follows.
    void finishAfterPoll();
    bool running() const { return m_running; }

    // The device the port name stood for at the last open.
    QString device() const { return m_master.device(); }
    // The totals of this run's transactions (the PortLost records of
    // sensors a lost round did not reach are not transactions).
    const PollStatistics& statistics() const { return m_statistics; }

signals:
    // One sensor's poll ended.
    void polled(const rv::master::PollRecord& record);
    // Every sensor of a round has a record.
    void roundFinished();
    // The port could not be opened (said once until it opens).
    void openFailed(const rv::master::PortOpening& opening);
    // The port went away (reason: the port's error); the loop waits for it.
    void portLost(const QString& reason);
    // The port is open again after being unavailable.
    void portRestored();
    // A poll found the line never silent for 3.5 characters within its
    // timeout and sent nothing (true, said once until it changes), or a
    // poll's request went out again after that (false).
    void lineSilenceChanged(bool neverSilent);
    // The plan's rounds or duration are done; the loop has stopped.
    void finished();

protected:
    void timerEvent(QTimerEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;

private:
    void beginRound();
    void pollNext();
    void transactionFinished(const Verdict& verdict) override { finishPoll(verdict); }
    void finishPoll(const Verdict& verdict);
    void endRound(bool lost, const QString& lostReason);
    void waitForPort();
    bool openPort();
    void reportOpenFailure(const PortOpening& opening);
    void connectionSettled(const PortOpening& opening);
    bool durationReached(std::chrono::steady_clock::time_point at) const;
    void finish();
    void record(std::uint8_t address, const Verdict& verdict);
    void noteLineSilence(const Verdict& verdict);
    std::chrono::minutes utcOffsetAt(std::chrono::system_clock::time_point time);

    ModbusMaster& m_master;
    PollRecordListener* m_recordListener = nullptr;
    // polled() and roundFinished() are emitted once something has been
    // connected to them: an emission nobody hears (the command line's, where
    // the run takes each record directly) still costs Qt's activate.
    bool m_polledHeard = false;
    bool m_roundFinishedHeard = false;
    // The next round's beat (or the next look for the port), single-shot.
    QBasicTimer m_timer;
    PollPlan m_plan;
    // The request of each address of the plan, in its order: made once a run.
    std::vector<ReadRequest> m_requests;
    PollStatistics m_statistics;
    PollRecord m_record;  // the last poll's, handed out by reference
    std::chrono::steady_clock::time_point m_startedAt;
    std::chrono::steady_clock::time_point m_nextRound;
    std::size_t m_next = 0;  // index of the address being polled
    long m_rounds = 0;
    bool m_running = false;
    bool m_finishAfterPoll = false;
    // The port was open and its loss is not yet known to the loop: the next
    // round starts without reopening it, and its first poll finds it gone.
    bool m_portHeld = false;
    bool m_portAvailable = true;
    bool m_awaitingConnection = false;  // a gateway's connection is being made
    bool m_lineNeverSilent = false;     // the last poll that could tell found it so
    // The local time's offset from UTC during m_offsetMinute.
    std::chrono::sys_time<std::chrono::minutes> m_offsetMinute{std::chrono::minutes::min()};
    std::chrono::minutes m_utcOffset{0};
};

// The local time's offset from UTC at a moment, as the records carry it.
std::chrono::minutes LocalUtcOffset(std::chrono::system_clock::time_point time);

}  // namespace rv::master

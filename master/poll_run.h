#pragma once

#include "master/poll_loop.h"
#include "master/record_sink.h"
#include "master/run_log.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rv::master {

// What a run does when a sink fails; each program says it once for each
// sink it adds (rv7316e-cli ends the run, the monitor stops logging).
enum class WhenFailed {
    EndRun,    // the run stops at once; later sinks do not get the record
    DropSink,  // the sink gets no more records; the run goes on without it
};

// Which of a run's sinks failed.
enum class SinkRole { Spool, Log, Output };

struct SinkFailure {
    SinkRole role = SinkRole::Output;
    std::size_t index = 0;  // for Output: the order it was added in
    bool runEnds = false;   // WhenFailed::EndRun: the run has stopped
};

// How a run came to its end by itself (stop() is the caller's own end).
enum class RunEnd {
    Done,        // the plan's rounds or duration are done, or finishAfterPoll()
    SinkFailed,  // a sink with WhenFailed::EndRun failed (sinkFailed() said which)
    Refused,     // start() refused the plan
};

// One poll run, as rv7316e-cli poll and the monitor both make it: the poll
// loop over a master, and the sinks every record goes to, in a fixed
// order:
//   1. the spool (and through it the broker): a reading is in the spool
//      before it has a row, and one the spool cannot take ends a run that
//      says so before its row is written;
//   2. the log (openLog), following the local day when split by day;
//   3. the outputs, in the order added (standard output, the chart).
// A sink that fails is dealt with as the caller said when adding it. The
// run speaks only in types (LogEvent, SinkFailure, RunEnd): each program
// says them in its own language.
class PollRun final : public QObject, private PollRecordListener {
    Q_OBJECT

public:
    // The run polls over master, which outlives it.
    explicit PollRun(ModbusMaster& master, QObject* parent = nullptr);

    // The spool's sink: it takes every record first.
    void setSpool(RecordSink& spool, WhenFailed whenFailed);
    // The spool out of the sinks (publishing has ended), until setSpool();
    // may be called while a record is handed out (from sinkFailed()).
    void dropSpool();
    // Opens the log for this moment (today's file when split by day), in
    // place of the last run's: the event says whether it opened. Before the
    // port, so a run refused its log (locked by another poller) touches
    // neither the line nor a gateway. stop() closes it.
    LogEvent openLog(const std::string& path, LogRotation rotation, WhenFailed whenFailed);
    // A sink after the log; sinks added later take records later.
    void addSink(RecordSink& sink, WhenFailed whenFailed);
    // The name each record carries for its address (the log's name column).
    void setNames(std::function<std::string(std::uint8_t)> nameOf) { m_nameOf = std::move(nameOf); }

    // Starts polling; false (ended(Refused) follows from the event loop)
    // when the loop refuses the plan.
    bool start(PollPlan plan);
    // Ends the run at once: no record reaches a sink after it, the log is
    // closed. No ended() follows. start() begins the next run with the same
    // spool and outputs.
    void stop();
    // Ends the run once the poll in flight has its record (PollLoop's rule);
    // ended(Done) follows.
    void finishAfterPoll() { m_loop.finishAfterPoll(); }
    bool stopped() const { return m_stopped; }

    // Hands a record to the sinks as the loop does with each poll's, and an
    // alarm's start or end to those that keep them (the log).
    void take(PollRecord record);
    void take(const AlarmRecord& record);

    PollLoop& loop() { return m_loop; }
    const PollLoop& loop() const { return m_loop; }
    const RunLog& log() const { return m_log; }

signals:
    // What befell the log while records went to it.
    void logChanged(const rv::master::LogEvent& event);
    void sinkFailed(const rv::master::SinkFailure& failure);
    void ended(rv::master::RunEnd end);

private:
    struct Slot {
        RecordSink* sink = nullptr;  // none: absent, or dropped after failing
        WhenFailed whenFailed = WhenFailed::EndRun;
        SinkRole role = SinkRole::Output;
        std::size_t index = 0;
    };

    void pollRecorded(const PollRecord& record) override;
    template <typename Record>
    void handOut(const Record& record);
    // A sink failed: false when the run ended with it.
    bool failed(Slot& slot);
    // The log closed and its slot emptied, until openLog() again.
    void dropLog();

    PollLoop m_loop;
    RunLog m_log;
    // Spool, log, then the outputs.
    std::vector<Slot> m_slots;
    std::function<std::string(std::uint8_t)> m_nameOf;
    bool m_stopped = false;
};

}  // namespace rv::master

// The poll run on a scripted line, the simulator's sensors answering in
// memory: the order every record goes to the sinks in (the spool before the
// log, the log before any output), what a failing sink does under each
// policy, how a stop treats the poll in flight, a port's loss and return as
// the records say them, and a log split by day that follows the records'
// local day. Real timers, short intervals: every wait is bounded.

#include "master/daily_log_path.h"
#include "master/poll_run.h"

#include "event_wait.h"
#include "scripted_line.h"
#include "scripted_sensors.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::master::LogEvent;
using rv::master::LogRotation;
using rv::master::Outcome;
using rv::master::PollPlan;
using rv::master::PollRecord;
using rv::master::PollRun;
using rv::master::RecordSink;
using rv::master::RunEnd;
using rv::master::SinkFailure;
using rv::master::SinkResult;
using rv::master::SinkRole;
using rv::master::WhenFailed;
using rv::testing::ContentsOf;
using rv::testing::LineAnswer;
using rv::testing::PumpUntil;
using rv::testing::ScriptedLine;
using rv::testing::ScriptedSensors;
using rv::testing::TempPath;

constexpr int kBoundMs = 10000;

// Notes what it was handed in a shared journal, and refuses on demand.
class JournalSink final : public RecordSink {
public:
    JournalSink(std::string name, std::vector<std::string>& journal) : m_name(std::move(name)), m_journal(journal) {}

    SinkResult take(const PollRecord& record) override
    {
        m_journal.push_back(m_name + ":" + std::to_string(record.address));
        records.push_back(record);
        if (peek)
            peek(record);
        return refuse ? SinkResult::Failed : SinkResult::Taken;
    }

    bool refuse = false;
    std::function<void(const PollRecord&)> peek;
    std::vector<PollRecord> records;

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

// The log's rows, less the header.
std::vector<std::string> rowsIn(const std::string& path)
{
    std::vector<std::string> rows;
    const std::string text = ContentsOf(path);
    std::size_t start = text.find('\n');
    while (start != std::string::npos && start + 1 < text.size()) {
        const std::size_t end = text.find('\n', start + 1);
        rows.push_back(text.substr(start + 1, end - start - 1));
        start = end;
    }
    return rows;
}

// A run over a master over the scripted line, and all the run says.
class ScriptedRun : public testing::Test {
protected:
    ScriptedRun()
    {
        line.responder = [this](std::span<const std::uint8_t> request) { return sensors.answer(request); };
        QObject::connect(&run, &PollRun::sinkFailed,
                         [this](const SinkFailure& failure) { failures.push_back(failure); });
        QObject::connect(&run, &PollRun::ended, [this](RunEnd end) { ends.push_back(end); });
        QObject::connect(&run, &PollRun::logChanged, [this](const LogEvent& event) { events.push_back(event); });
    }
    ~ScriptedRun() override
    {
        run.stop();
        std::filesystem::remove(logPath);
    }

    // Every address once a round, rounds of them, 50 ms apart.
    static PollPlan plan(std::vector<std::uint8_t> addresses, long rounds)
    {
        PollPlan plan;
        plan.port = QStringLiteral("/dev/scripted");
        plan.addresses = std::move(addresses);
        plan.interval = 50ms;
        plan.transaction.timeout = 40ms;
        plan.transaction.byteGap = 20ms;
        plan.transaction.retries = 0;
        plan.rounds = rounds;
        plan.reopenDelay = 50ms;
        return plan;
    }
    // Starts the run and pumps until it has ended by itself.
    bool runToItsEnd(PollPlan plan)
    {
        return run.start(std::move(plan)) && PumpUntil([this] { return !ends.empty(); }, kBoundMs);
    }
    void openLog(WhenFailed whenFailed, LogRotation rotation = LogRotation::None)
    {
        ASSERT_EQ(run.openLog(logPath, rotation, whenFailed).kind, LogEvent::Kind::Opened);
    }

    ScriptedSensors sensors;
    ScriptedLine line;
    rv::master::ModbusMaster master{nullptr, line.factory()};
    PollRun run{master};
    std::vector<std::string> journal;
    JournalSink spool{"spool", journal};
    JournalSink first{"first", journal};
    JournalSink second{"second", journal};
    std::string logPath = TempPath("run.csv");
    std::vector<SinkFailure> failures;
    std::vector<RunEnd> ends;
    std::vector<LogEvent> events;
};

// Outputs added before the spool and the log still take records after
// them, the row is in the file before any output sees the record, and each
// record carries the name of its address.
TEST_F(ScriptedRun, SpoolThenLogThenOutputsInTheirOrder)
{
    run.addSink(first, WhenFailed::EndRun);
    openLog(WhenFailed::EndRun);
    run.setSpool(spool, WhenFailed::EndRun);
    run.addSink(second, WhenFailed::EndRun);
    run.setNames([](std::uint8_t address) { return "bed " + std::to_string(address); });
    std::size_t rowsWhenOutput = 0;
    first.peek = [&](const PollRecord&) { rowsWhenOutput = rowsIn(logPath).size(); };

    ASSERT_TRUE(runToItsEnd(plan({1}, 1)));

    EXPECT_EQ(journal, (std::vector<std::string>{"spool:1", "first:1", "second:1"}));
    EXPECT_EQ(rowsWhenOutput, 1U);
    ASSERT_EQ(second.records.size(), 1U);
    EXPECT_EQ(second.records[0].outcome, Outcome::Reply);
    EXPECT_EQ(second.records[0].name, "bed 1");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ends, std::vector<RunEnd>{RunEnd::Done});
}

// Which sink fails, under which policy, and what the later sinks and the
// run make of it.
struct FailureRow {
    const char* name;
    bool spoolFails;
    WhenFailed whenFailed;
    std::vector<std::string> journal;  // one round of sensors 1 then 2
    std::size_t logRows;
    bool runEnds;
};

void PrintTo(const FailureRow& row, std::ostream* out)
{
    *out << row.name;
}

class SinkFailureTest : public ScriptedRun, public testing::WithParamInterface<FailureRow> {};

TEST_P(SinkFailureTest, FailingSinkIsDealtWithAsItsPolicySays)
{
    const FailureRow& row = GetParam();
    run.setSpool(spool, row.spoolFails ? row.whenFailed : WhenFailed::EndRun);
    openLog(WhenFailed::EndRun);
    run.addSink(first, row.spoolFails ? WhenFailed::EndRun : row.whenFailed);
    run.addSink(second, WhenFailed::EndRun);
    (row.spoolFails ? spool : first).refuse = true;

    ASSERT_TRUE(runToItsEnd(plan({1, 2}, 1)));

    EXPECT_EQ(journal, row.journal);
    EXPECT_EQ(rowsIn(logPath).size(), row.logRows);
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].role, row.spoolFails ? SinkRole::Spool : SinkRole::Output);
    EXPECT_EQ(failures[0].runEnds, row.runEnds);
    EXPECT_EQ(run.stopped(), row.runEnds);
    EXPECT_EQ(ends, std::vector<RunEnd>{row.runEnds ? RunEnd::SinkFailed : RunEnd::Done});
    // A run that ended polls no further sensor.
    EXPECT_EQ(line.heard().size(), row.runEnds ? 1U : 2U);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SinkFailureTest,
    testing::Values(
        // The reading the spool refused has no row, and the run ends there.
        FailureRow{"SpoolEndsTheRunBeforeTheRow", true, WhenFailed::EndRun, {"spool:1"}, 0, true},
        // Publishing stops; the log and the outputs go on.
        FailureRow{"SpoolDroppedLoggingGoesOn", true, WhenFailed::DropSink,
                   {"spool:1", "first:1", "second:1", "first:2", "second:2"}, 2, false},
        FailureRow{"OutputEndsTheRunBeforeLaterOutputs", false, WhenFailed::EndRun, {"spool:1", "first:1"}, 1, true},
        FailureRow{"OutputDroppedTheOthersGoOn", false, WhenFailed::DropSink,
                   {"spool:1", "first:1", "second:1", "spool:2", "second:2"}, 2, false}),
    [](const testing::TestParamInfo<FailureRow>& row) { return std::string(row.param.name); });

// The monitor ends publishing when the spool fails, from the failure's
// signal, while the record is being handed out: the log and the outputs
// still get that record and the next.
TEST_F(ScriptedRun, SpoolDroppedWhileItsFailureIsSaidLosesNoLaterSink)
{
    run.setSpool(spool, WhenFailed::DropSink);
    openLog(WhenFailed::DropSink);
    run.addSink(first, WhenFailed::EndRun);
    QObject::connect(&run, &PollRun::sinkFailed, [this] { run.dropSpool(); });
    spool.refuse = true;

    ASSERT_TRUE(runToItsEnd(plan({1, 2}, 1)));

    EXPECT_EQ(journal, (std::vector<std::string>{"spool:1", "first:1", "first:2"}));
    EXPECT_EQ(rowsIn(logPath).size(), 2U);
    EXPECT_EQ(ends, std::vector<RunEnd>{RunEnd::Done});
}

// A log whose path turns into a FIFO mid-run cannot take the next row:
// one policy ends the run, the other stops logging while the outputs go
// on. Either way the file is closed and the event names the path.
class LogFailureTest : public ScriptedRun, public testing::WithParamInterface<WhenFailed> {};

TEST_P(LogFailureTest, FailedLogIsSaidOnceWithItsProblem)
{
    openLog(GetParam());
    run.addSink(first, WhenFailed::EndRun);
    first.peek = [this](const PollRecord& record) {
        if (record.address != 1)
            return;
        std::filesystem::remove(logPath);
        ASSERT_EQ(mkfifo(logPath.c_str(), 0600), 0);
    };

    ASSERT_TRUE(runToItsEnd(plan({1, 2, 3}, 1)));

    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, LogEvent::Kind::Failed);
    EXPECT_EQ(events[0].path, logPath);
    EXPECT_EQ(events[0].status.problem, rv::master::PollLogProblem::NotRegularFile);
    EXPECT_TRUE(events[0].status.restarted);
    EXPECT_FALSE(run.log().isOpen());
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].role, SinkRole::Log);
    const bool runEnds = GetParam() == WhenFailed::EndRun;
    const std::vector<std::string> expected =
        runEnds ? std::vector<std::string>{"first:1"} : std::vector<std::string>{"first:1", "first:2", "first:3"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(ends, std::vector<RunEnd>{runEnds ? RunEnd::SinkFailed : RunEnd::Done});
}

INSTANTIATE_TEST_SUITE_P(Policies, LogFailureTest, testing::Values(WhenFailed::EndRun, WhenFailed::DropSink),
                         [](const testing::TestParamInfo<WhenFailed>& policy) {
                             return policy.param == WhenFailed::EndRun ? std::string("EndsTheRun")
                                                                     : std::string("StopsLogging");
                         });

// A stop that comes while sensor 1's reply is on the wire: the run's own
// end keeps that poll's record for every sink and polls no more; the
// caller's stop() ends at once, and no record reaches a sink after it.
struct StopRow {
    const char* name;
    bool afterThePoll;  // finishAfterPoll(), else stop()
    std::vector<std::string> journal;
    std::size_t logRows;
    std::vector<RunEnd> ends;
};

void PrintTo(const StopRow& row, std::ostream* out)
{
    *out << row.name;
}

class RunStopTest : public ScriptedRun, public testing::WithParamInterface<StopRow> {};

TEST_P(RunStopTest, TheReplyOnTheWireIsKeptOnlyByTheRunsOwnEnd)
{
    const StopRow& row = GetParam();
    line.responder = [this, &row](std::span<const std::uint8_t> request) {
        QTimer::singleShot(5ms, &run, [this, &row] { row.afterThePoll ? run.finishAfterPoll() : run.stop(); });
        LineAnswer answer = sensors.answer(request);
        answer.delay = 20ms;
        return answer;
    };
    run.setSpool(spool, WhenFailed::EndRun);
    openLog(WhenFailed::EndRun);
    run.addSink(first, WhenFailed::EndRun);

    ASSERT_TRUE(run.start(plan({1, 2}, 3)));
    ASSERT_TRUE(PumpUntil([this] { return run.stopped() || !ends.empty(); }, kBoundMs));
    // Time for a record or a request that should not come.
    PumpUntil([] { return false; }, 100);

    EXPECT_EQ(journal, row.journal);
    EXPECT_EQ(rowsIn(logPath).size(), row.logRows);
    EXPECT_EQ(ends, row.ends);
    EXPECT_EQ(line.heard().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Rows, RunStopTest,
                         testing::Values(StopRow{"FinishAfterThePollLogsItsReply", true, {"spool:1", "first:1"}, 1,
                                                 {RunEnd::Done}},
                                         StopRow{"StopDropsThePollInFlight", false, {}, 0, {}}),
                         [](const testing::TestParamInfo<StopRow>& row) { return std::string(row.param.name); });

// The port goes away between two rounds and returns at the second reopen:
// the lost round has a port-lost row for each sensor, saying why, and the
// run goes on to its last round as if nothing had happened.
TEST_F(ScriptedRun, ALostPortIsInTheRowsAndTheRunGoesOn)
{
    openLog(WhenFailed::EndRun);
    run.addSink(first, WhenFailed::EndRun);
    QObject::connect(&run.loop(), &rv::master::PollLoop::roundFinished, &run, [this] {
        if (first.records.size() == 2)
            line.vanish();
    });
    line.missingOpens = 1;

    ASSERT_TRUE(runToItsEnd(plan({1, 2}, 3)));

    std::vector<Outcome> outcomes;
    for (const PollRecord& record : first.records)
        outcomes.push_back(record.outcome);
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::Reply, Outcome::Reply, Outcome::PortLost, Outcome::PortLost,
                                              Outcome::Reply, Outcome::Reply}));
    const std::vector<std::string> rows = rowsIn(logPath);
    ASSERT_EQ(rows.size(), 6U);
    EXPECT_NE(rows[2].find(",1,port-lost,"), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find(ScriptedLine::kGoneWords), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find(",1,reply,"), std::string::npos) << rows[4];
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ends, std::vector<RunEnd>{RunEnd::Done});
}

// Split by day, a row lands in the file of its own local day, the record's
// UTC offset deciding it: at +01:00 (the zone main() sets), 23:30 UTC is
// the next day. Each day's file starts with its header.
TEST_F(ScriptedRun, DailyLogFollowsTheRecordsLocalDay)
{
    openLog(WhenFailed::EndRun, LogRotation::Daily);
    const std::string today = run.log().path();
    EXPECT_NE(today, logPath);
    const auto may1 = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1};
    std::vector<std::chrono::system_clock::time_point> times{may1 + 22h + 30min, may1 + 23h + 30min,
                                                             may1 + 23h + 45min};
    PollPlan played = plan({1}, 3);
    played.wallClock = [&times, next = std::size_t{0}]() mutable {
        return times.at(std::min(next++, times.size() - 1));
    };
    const std::string may1Path = rv::master::DailyLogPath(logPath, std::chrono::year{2024} / 5 / 1);
    const std::string may2Path = rv::master::DailyLogPath(logPath, std::chrono::year{2024} / 5 / 2);

    ASSERT_TRUE(runToItsEnd(played));

    EXPECT_EQ(rowsIn(may1Path).size(), 1U);
    EXPECT_EQ(rowsIn(may2Path).size(), 2U);
    EXPECT_EQ(ContentsOf(may2Path).rfind(rv::master::PollCsvHeader() + "\n", 0), 0U);
    EXPECT_EQ(rowsIn(may2Path).front().rfind("2024-05-02T00:30:00.000+01:00,1,reply,", 0), 0U)
        << rowsIn(may2Path).front();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].path, may1Path);
    EXPECT_EQ(events[1].path, may2Path);
    EXPECT_EQ(events[1].kind, LogEvent::Kind::Opened);
    EXPECT_TRUE(failures.empty());
    run.stop();
    for (const std::string& path : {today, may1Path, may2Path})
        std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv)
{
    // A zone an hour east of UTC all year, for the day a record belongs to.
    setenv("TZ", "CET-1", 1);
    tzset();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

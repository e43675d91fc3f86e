// The poll run's sinks, driven by handing it records as its loop would:
// the order every record goes in (the spool before the log, the log before
// any output), what a failing sink does under each policy, and a log split
// by day that follows the records' local day.

#include "master/daily_log_path.h"
#include "master/poll_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::master::LogEvent;
using rv::master::LogRotation;
using rv::master::PollRecord;
using rv::master::PollRun;
using rv::master::RecordSink;
using rv::master::RunEnd;
using rv::master::SinkFailure;
using rv::master::SinkResult;
using rv::master::SinkRole;
using rv::master::WhenFailed;
using rv::testing::ContentsOf;
using rv::testing::TempPath;

// Notes what it was handed in a shared journal, and refuses on demand.
class JournalSink final : public RecordSink {
public:
    JournalSink(std::string name, std::vector<std::string>& journal) : m_name(std::move(name)), m_journal(journal) {}

    SinkResult take(const PollRecord& record) override
    {
        m_journal.push_back(m_name + ":" + std::to_string(record.address));
        if (peek)
            peek(record);
        return refuse ? SinkResult::Failed : SinkResult::Taken;
    }

    bool refuse = false;
    std::function<void(const PollRecord&)> peek;

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

PollRecord reply(std::uint8_t address, std::chrono::system_clock::time_point time = std::chrono::system_clock::now(),
                 std::chrono::minutes utcOffset = 0min)
{
    PollRecord record;
    record.time = time;
    record.utcOffset = utcOffset;
    record.address = address;
    record.outcome = rv::master::Outcome::Reply;
    return record;
}

int rowsIn(const std::string& path)
{
    const std::string text = ContentsOf(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;  // less the header
}

class PollRunTest : public testing::Test {
protected:
    PollRunTest()
    {
        QObject::connect(&run, &PollRun::sinkFailed, [this](const SinkFailure& failure) { failures.push_back(failure); });
        QObject::connect(&run, &PollRun::ended, [this](RunEnd end) { ends.push_back(end); });
        QObject::connect(&run, &PollRun::logChanged, [this](const LogEvent& event) { events.push_back(event); });
    }
    ~PollRunTest() override
    {
        run.stop();
        std::filesystem::remove(logPath);
    }

    std::vector<std::string> journal;
    JournalSink spool{"spool", journal};
    JournalSink first{"first", journal};
    JournalSink second{"second", journal};
    rv::master::SerialMaster master;
    PollRun run{master};
    std::string logPath = TempPath("run.csv");
    std::vector<SinkFailure> failures;
    std::vector<RunEnd> ends;
    std::vector<LogEvent> events;
};

// Outputs added before the spool and the log still take records after
// them, and the row is in the file before any output sees the record.
TEST_F(PollRunTest, SpoolThenLogThenOutputsInTheirOrder)
{
    run.addSink(first, WhenFailed::EndRun);
    ASSERT_EQ(run.openLog(logPath, LogRotation::None, WhenFailed::EndRun).kind, LogEvent::Kind::Opened);
    run.setSpool(spool, WhenFailed::EndRun);
    run.addSink(second, WhenFailed::EndRun);
    int rowsWhenOutput = -1;
    first.peek = [&](const PollRecord&) { rowsWhenOutput = rowsIn(logPath); };

    run.take(reply(7));

    EXPECT_EQ(journal, (std::vector<std::string>{"spool:7", "first:7", "second:7"}));
    EXPECT_EQ(rowsWhenOutput, 1);
    EXPECT_TRUE(failures.empty());
}

TEST_F(PollRunTest, EveryRecordCarriesTheNameOfItsAddress)
{
    run.setNames([](std::uint8_t address) { return "bed " + std::to_string(address); });
    std::string seen;
    first.peek = [&](const PollRecord& record) { seen = record.name; };
    run.addSink(first, WhenFailed::EndRun);
    run.take(reply(3));
    EXPECT_EQ(seen, "bed 3");
}

// Which sink fails, under which policy, and what the later sinks and the
// run make of it.
struct FailureRow {
    const char* name;
    bool spoolFails;
    WhenFailed whenFailed;
    std::vector<std::string> journal;  // two records, 1 then 2
    int logRows;
    bool runEnds;
};

class SinkFailureTest : public PollRunTest, public testing::WithParamInterface<FailureRow> {};

TEST_P(SinkFailureTest, FailingSinkIsDealtWithAsItsPolicySays)
{
    const FailureRow& row = GetParam();
    run.setSpool(spool, row.spoolFails ? row.whenFailed : WhenFailed::EndRun);
    ASSERT_EQ(run.openLog(logPath, LogRotation::None, WhenFailed::EndRun).kind, LogEvent::Kind::Opened);
    run.addSink(first, row.spoolFails ? WhenFailed::EndRun : row.whenFailed);
    run.addSink(second, WhenFailed::EndRun);
    (row.spoolFails ? spool : first).refuse = true;

    run.take(reply(1));
    run.take(reply(2));

    EXPECT_EQ(journal, row.journal);
    EXPECT_EQ(rowsIn(logPath), row.logRows);
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].role, row.spoolFails ? SinkRole::Spool : SinkRole::Output);
    EXPECT_EQ(failures[0].runEnds, row.runEnds);
    EXPECT_EQ(run.stopped(), row.runEnds);
    EXPECT_EQ(ends, row.runEnds ? std::vector<RunEnd>{RunEnd::SinkFailed} : std::vector<RunEnd>{});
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
TEST_F(PollRunTest, SpoolDroppedWhileItsFailureIsSaidLosesNoLaterSink)
{
    run.setSpool(spool, WhenFailed::DropSink);
    ASSERT_EQ(run.openLog(logPath, LogRotation::None, WhenFailed::DropSink).kind, LogEvent::Kind::Opened);
    run.addSink(first, WhenFailed::EndRun);
    QObject::connect(&run, &PollRun::sinkFailed, [this] { run.dropSpool(); });
    spool.refuse = true;

    run.take(reply(1));
    run.take(reply(2));

    EXPECT_EQ(journal, (std::vector<std::string>{"spool:1", "first:1", "first:2"}));
    EXPECT_EQ(rowsIn(logPath), 2);
    EXPECT_FALSE(run.stopped());
}

// A log whose path turns into a FIFO mid-run cannot take the next row:
// one policy ends the run, the other stops logging while the outputs go
// on. Either way the file is closed and the event names the path.
class LogFailureTest : public PollRunTest, public testing::WithParamInterface<WhenFailed> {};

TEST_P(LogFailureTest, FailedLogIsSaidOnceWithItsProblem)
{
    ASSERT_EQ(run.openLog(logPath, LogRotation::None, GetParam()).kind, LogEvent::Kind::Opened);
    run.addSink(first, WhenFailed::EndRun);
    run.take(reply(1));
    std::filesystem::remove(logPath);
    ASSERT_EQ(mkfifo(logPath.c_str(), 0600), 0);

    run.take(reply(2));
    run.take(reply(3));

    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, LogEvent::Kind::Failed);
    EXPECT_EQ(events[0].path, logPath);
    EXPECT_EQ(events[0].status.problem, rv::master::PollLogProblem::NotRegularFile);
    EXPECT_TRUE(events[0].status.restarted);
    EXPECT_FALSE(run.log().isOpen());
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(failures[0].role, SinkRole::Log);
    const std::vector<std::string> expected = GetParam() == WhenFailed::EndRun
                                                  ? std::vector<std::string>{"first:1"}
                                                  : std::vector<std::string>{"first:1", "first:2", "first:3"};
    EXPECT_EQ(journal, expected);
}

INSTANTIATE_TEST_SUITE_P(Policies, LogFailureTest, testing::Values(WhenFailed::EndRun, WhenFailed::DropSink),
                         [](const testing::TestParamInfo<WhenFailed>& policy) {
                             return policy.param == WhenFailed::EndRun ? std::string("EndsTheRun")
                                                                     : std::string("StopsLogging");
                         });

// The file names themselves are DailyLogPath's (daily_log_path_test.cpp).
std::string dayPath(const std::string& base, std::chrono::year_month_day date)
{
    return rv::master::DailyLogPath(base, date);
}

// Split by day, a row lands in the file of its own local day: the record's
// UTC offset decides it (23:30 UTC at +01:00 is the next day), and each
// day's file starts with its header.
TEST_F(PollRunTest, DailyLogFollowsTheRecordsLocalDay)
{
    ASSERT_EQ(run.openLog(logPath, LogRotation::Daily, WhenFailed::EndRun).kind, LogEvent::Kind::Opened);
    const std::string today = run.log().path();
    EXPECT_NE(today, logPath);
    const auto lateOnMay1 = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 23h + 30min;
    const std::string may1 = dayPath(logPath, std::chrono::year{2024} / 5 / 1);
    const std::string may2 = dayPath(logPath, std::chrono::year{2024} / 5 / 2);

    run.take(reply(1, lateOnMay1, 0min));
    run.take(reply(1, lateOnMay1, 60min));
    run.take(reply(2, lateOnMay1 + 1h, 60min));

    EXPECT_EQ(rowsIn(may1), 1);
    EXPECT_EQ(rowsIn(may2), 2);
    EXPECT_EQ(ContentsOf(may2).rfind(rv::master::PollCsvHeader() + "\n", 0), 0U);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].path, may1);
    EXPECT_EQ(events[1].path, may2);
    EXPECT_EQ(events[1].kind, LogEvent::Kind::Opened);
    EXPECT_TRUE(failures.empty());
    run.stop();
    for (const std::string& path : {today, may1, may2})
        std::filesystem::remove(path);
}

}  // namespace

// What a poll looks like in the CSV log and on the terminal: the columns the
// command line and the monitor both write.

#include "frame_bytes.h"

#include "master/poll_record.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using rv::master::MakePollRecord;
using rv::master::Outcome;
using rv::master::Verdict;

// 2024-05-01 12:03:07.250 UTC.
const auto kTime = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 12h + 3min + 7s + 250ms;

// A Modbus answer from station 1 to function 03, with 16 data bytes for eight registers. Each
// register shows up as one column of the expected rows: 0D 80 is 3456, written 34.56; 3A 98 is
// 15000, written 1.5000; FF 85 is signed, so -123 becomes -1.23. A change to these bytes has to be
// carried into the expected texts below.
Verdict replyVerdict()
{
    Verdict verdict;
    verdict.outcome = Outcome::Reply;
    verdict.frame = rv::testing::BytesOf("01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2");
    verdict.attempts = 1;
    // Written with one decimal in milliseconds, so 12340 us reads 12.3.
    verdict.responseTime = 12340us;
    return verdict;
}

// The offset shifts the clock before date and time are split, so it can change the day as well. At
// -30 minutes the hour part is zero and cannot carry the sign, which therefore has to come from
// the whole offset.
TEST(LocalTimeText, CarriesMillisecondsAndTheOffset)
{
    EXPECT_EQ(rv::master::LocalTimeText(kTime, 120min), "2024-05-01T14:03:07.250+02:00");
    EXPECT_EQ(rv::master::LocalTimeText(kTime, -330min), "2024-05-01T06:33:07.250-05:30");
    // Across midnight into the previous day.
    EXPECT_EQ(rv::master::LocalTimeText(kTime - 12h, -60min), "2024-04-30T23:03:07.250-01:00");
    // Every field zero-padded, and a westward offset of less than an hour
    // keeps its sign.
    EXPECT_EQ(rv::master::LocalTimeText(kTime - 12h - 3min - 7s - 243ms + 1s, -30min),
              "2024-04-30T23:30:01.007-00:30");
    // The last millisecond of a year, just before the next.
    EXPECT_EQ(rv::master::LocalTimeText(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} - 1ms, 0min),
              "2023-12-31T23:59:59.999+00:00");
}

TEST(PollCsv, HeaderNamesEveryColumnOnce)
{
    EXPECT_EQ(rv::master::PollCsvHeader(),
              "time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail,name");
    EXPECT_EQ(rv::master::PollCsvHeader(rv::master::CsvLayout::WithoutName),
              "time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail");
}

TEST(PollCsv, ReplyRowHoldsTheWindowsTexts)
{
    const auto record = MakePollRecord(kTime, 0min, 1, replyVerdict());
    // The two commas at the end are the empty detail and the empty name: a reply still fills out
    // the header's 14 columns.
    EXPECT_EQ(rv::master::PollCsvRow(record),
              "2024-05-01T12:03:07.250+00:00,1,reply,34.56,100,1.5000,-1.23,100.00,0.00,4000,750,12.3,,");
    EXPECT_EQ(rv::master::PollTextLine(record),
              "2024-05-01T12:03:07.250+00:00 address=1 moisture=34.56 voltage=100 scale=1.5000 offset=-1.23 "
              "max=100.00 min=0.00 da_max=4000 da_min=750 time=12.3ms");
}

TEST(PollCsv, FailedPollsLeaveTheValuesEmpty)
{
    Verdict none;
    none.outcome = Outcome::NoReply;
    none.attempts = 3;
    // Nine columns stay empty, moisture through response_ms, so the detail keeps its place under
    // its header.
    EXPECT_EQ(rv::master::PollCsvRow(MakePollRecord(kTime, 0min, 7, none)),
              "2024-05-01T12:03:07.250+00:00,7,no-reply,,,,,,,,,,no reply (3 attempts),");

    Verdict bad;
    bad.outcome = Outcome::BadReply;
    bad.attempts = 1;
    bad.fault = {rv::ReplyFault::Kind::OtherStation, 0, 1, 2};
    // This detail holds a comma, so the CSV row puts it in quotes; the terminal line below has no
    // columns to protect and leaves it bare.
    EXPECT_EQ(rv::master::PollCsvRow(MakePollRecord(kTime, 0min, 1, bad)),
              "2024-05-01T12:03:07.250+00:00,1,bad-reply,,,,,,,,,,\"bad reply: reply from station 2, not 1 (1 attempt)\",");
    EXPECT_EQ(rv::master::PollTextLine(MakePollRecord(kTime, 0min, 1, bad)),
              "2024-05-01T12:03:07.250+00:00 address=1 bad reply: reply from station 2, not 1 (1 attempt)");
}

// The poll loop keeps one record from poll to poll and the command line one
// line: what the poll before left in them must never show.
struct KeptRow {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    Verdict before;
    Verdict now;
};

Verdict verdictOf(Outcome outcome)
{
    if (outcome == Outcome::Reply)
        return replyVerdict();
    Verdict verdict;
    verdict.outcome = outcome;
    verdict.attempts = 3;
    // An exception also brings a frame and a response time, which makes it a useful predecessor
    // for an outcome that has neither. In the frame, 83 is function 03 with the high bit set, and
    // 02 is the exception code.
    if (outcome == Outcome::Exception) {
        verdict.frame = rv::testing::BytesOf("01 83 02 C0 F1");
        verdict.exceptionCode = 2;
        verdict.reason = "illegal data address";
        verdict.responseTime = 4500us;
    }
    return verdict;
}

class KeptRecords : public testing::TestWithParam<KeptRow> {};

TEST_P(KeptRecords, ReadAsAFreshOne)
{
    const KeptRow& row = GetParam();
    // Time, offset, address and name all differ from the fresh record, so any one that survives
    // the remake shows in the comparison.
    auto kept = MakePollRecord(kTime - 1h, 60min, 9, row.before);
    kept.name = "north bed";
    rv::master::RemakePollRecord(kept, kTime, 0min, 1, row.now);
    const auto fresh = MakePollRecord(kTime, 0min, 1, row.now);
    EXPECT_EQ(rv::master::PollCsvRow(kept), rv::master::PollCsvRow(fresh));
    EXPECT_EQ(kept.name, fresh.name);

    std::string line;
    rv::master::AppendPollTextLine(line, MakePollRecord(kTime - 1h, 60min, 9, row.before));
    // The append adds to what the string already holds, so emptying it between polls is the
    // caller's part.
    line.clear();
    rv::master::AppendPollTextLine(line, kept);
    EXPECT_EQ(line, rv::master::PollTextLine(fresh));
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptRecords,
    testing::Values(KeptRow{"ReplyAfterReply", verdictOf(Outcome::Reply), verdictOf(Outcome::Reply)},
                    KeptRow{"NoReplyLeavesNoRegistersOrTime", verdictOf(Outcome::Reply), verdictOf(Outcome::NoReply)},
                    KeptRow{"ReplyLeavesNoDetail", verdictOf(Outcome::NoReply), verdictOf(Outcome::Reply)},
                    KeptRow{"ExceptionAfterReply", verdictOf(Outcome::Reply), verdictOf(Outcome::Exception)},
                    KeptRow{"PortLostAfterException", verdictOf(Outcome::Exception), verdictOf(Outcome::PortLost)}),
    [](const auto& row) { return std::string(row.param.name); });

// The name is the last column, quoted like the detail; the older layout
// ends at the detail.
TEST(PollCsv, NameIsTheLastColumnAndOnlyInItsLayout)
{
    auto record = MakePollRecord(kTime, 0min, 1, replyVerdict());
    record.name = "北区, 30cm";
    // Ends with the comma after 12.3, which makes it a whole row without the name: the detail
    // after that comma is empty. With the name, one more comma closes the detail, and the comma
    // inside the name forces the quotes.
    const std::string start = "2024-05-01T12:03:07.250+00:00,1,reply,34.56,100,1.5000,-1.23,100.00,0.00,4000,750,12.3,";
    EXPECT_EQ(rv::master::PollCsvRow(record), start + ",\"北区, 30cm\"");
    EXPECT_EQ(rv::master::PollCsvRow(record, rv::master::CsvLayout::WithoutName), start);
}

TEST(PollCsv, AlarmRowHasTheHeadersColumns)
{
    // An alarm borrows the poll's columns: its moisture text goes under moisture and its event
    // under detail.
    rv::master::AlarmRecord alarm{kTime, 0min, 3, "dry-start", "18.20", "北区"};
    EXPECT_EQ(rv::master::AlarmCsvRow(alarm), "2024-05-01T12:03:07.250+00:00,3,alarm,18.20,,,,,,,,,dry-start,北区");
    alarm.moisture.clear();
    alarm.event = "silent-end";
    EXPECT_EQ(rv::master::AlarmCsvRow(alarm, rv::master::CsvLayout::WithoutName),
              "2024-05-01T12:03:07.250+00:00,3,alarm,,,,,,,,,,silent-end");
    // Counting commas counts columns only while no field contains one, as here.
    const auto columns = [](const std::string& line) { return std::count(line.begin(), line.end(), ','); };
    EXPECT_EQ(columns(rv::master::AlarmCsvRow(alarm)), columns(rv::master::PollCsvHeader()));
}

TEST(PollStatistics, CountsLikeMbpollAndTakesTheMedian)
{
    rv::master::PollStatistics statistics;
    for (const auto time : {30ms, 10ms, 20ms}) {
        Verdict verdict = replyVerdict();
        verdict.responseTime = time;
        statistics.add(verdict);
    }
    // Three attempts that ended as two timeouts and one reply with a bad CRC. They bring the
    // requests to 3 + 3 = 6, but add no response time: a zero among the times would pull the
    // minimum from 10 to 0.
    Verdict retried;
    retried.outcome = Outcome::NoReply;
    retried.attempts = 3;
    retried.timeouts = 2;
    retried.badReplies = 1;
    retried.crcErrors = 1;
    statistics.add(retried);
    EXPECT_EQ(statistics.polls, 4);
    EXPECT_EQ(statistics.requests, 6);
    EXPECT_EQ(statistics.replies, 3);
    EXPECT_EQ(statistics.timeouts, 2);
    EXPECT_EQ(statistics.crcErrors, 1);
    EXPECT_DOUBLE_EQ(statistics.minimumMs(), 10);
    EXPECT_DOUBLE_EQ(statistics.medianMs(), 20);
    EXPECT_DOUBLE_EQ(statistics.maximumMs(), 30);
}

}  // namespace

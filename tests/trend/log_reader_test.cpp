// Poll logs read back for the chart: both layouts, line ends, quoted
// fields, gaps and every result, alarm rows passed over, and bad rows
// counted and skipped without losing the good ones around them.

#include "trend/log_reader.h"

#include "master/poll_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rv::PastRunLog;

// The headers come from the log writer's own function, so a change of columns there reaches these
// tests.
const std::string kHeader = rv::master::PollCsvHeader() + "\n";
const std::string kOldHeader = rv::master::PollCsvHeader(rv::master::CsvLayout::WithoutName) + "\n";

constexpr std::int64_t kT0 = 1714564987250;  // 2024-05-01T12:03:07.250Z

// Builds a row in the layout with a name column. The name goes in as it is, so a caller whose name
// has a comma must pass it already quoted; the empty field before it is the detail.
std::string replyRow(const char* time, int address, const char* moisture, const char* name = "")
{
    return std::string(time) + "," + std::to_string(address) + ",reply," + moisture +
           ",100,1.5000,-1.23,100.00,0.00,4000,750,12.3,," + name + "\n";
}

// A failed poll leaves the measured fields empty. The detail has a comma inside its quotes, so a
// reader that split on every comma would find one field too many and count the row as bad.
std::string failedRow(const char* time, int address, const char* result, const char* name = "")
{
    return std::string(time) + "," + std::to_string(address) + "," + result + ",,,,,,,,,,\"no reply, 3 attempts\"," +
           name + "\n";
}

// Copies the whole history of the sensor at that position, so a test compares every sample, gaps
// included. The checked access throws on a wrong position instead of reading past the end.
std::vector<rv::TrendSample> samplesOf(const PastRunLog& log, std::size_t i)
{
    std::vector<rv::TrendSample> samples;
    const rv::SensorHistory& history = log.trends.at(i).history();
    history.forEach(0, history.size(), [&](const rv::TrendSample& s) { samples.push_back(s); });
    return samples;
}

// Sensor 3 comes first because its row does, although 1 is the lower address. Rows are written in
// different offsets but must land on one time line: 14:03:07.250+02:00 is kT0, and
// 07:03:11.250-05:00 is four seconds later. The final 0.00 is a real reading, told from the gaps
// only by its flag. The lost port is a gap and one of the six polls, yet counts neither as a
// timeout nor as an error.
TEST(PastRunLog, EverySensorInTheOrderOfItsFirstRowWithItsGapsAndName)
{
    const std::string text = kHeader + replyRow("2024-05-01T14:03:07.250+02:00", 3, "34.56") +
                             replyRow("2024-05-01T12:03:07.300+00:00", 1, "-1.23", "\"北区, 30cm\"") +
                             failedRow("2024-05-01T12:03:08.250+00:00", 3, "no-reply") +
                             failedRow("2024-05-01T12:03:09.250+00:00", 3, "bad-reply") +
                             failedRow("2024-05-01T12:03:10.250+00:00", 3, "port-lost") +
                             replyRow("2024-05-01T07:03:11.250-05:00", 3, "0.00", "west");
    const PastRunLog log = rv::ReadPastRun(text);
    ASSERT_TRUE(log.error.empty()) << log.error;
    ASSERT_EQ(log.trends.size(), 2u);
    EXPECT_EQ(log.trends[0].address(), 3);
    EXPECT_EQ(log.trends[1].address(), 1);
    EXPECT_EQ(log.names, (std::vector<std::string>{"west", "北区, 30cm"}));
    EXPECT_EQ(samplesOf(log, 0), (std::vector<rv::TrendSample>{{kT0, 3456, false},
                                                                {kT0 + 1000, 0, true},
                                                                {kT0 + 2000, 0, true},
                                                                {kT0 + 3000, 0, true},
                                                                {kT0 + 4000, 0, false}}));
    EXPECT_EQ(samplesOf(log, 1), (std::vector<rv::TrendSample>{{kT0 + 50, -123, false}}));
    const rv::RunStatistics& statistics = log.trends[0].statistics();
    EXPECT_EQ(statistics.replies(), 2u);
    EXPECT_EQ(statistics.timeouts(), 1u);
    EXPECT_EQ(statistics.errors(), 1u);
    EXPECT_EQ(log.polls, 6u);
    EXPECT_EQ(log.badRows, 0u);
}

TEST(PastRunLog, OldLayoutCrLfAndAlarmRows)
{
    // Swaps the last character for CR LF, so it expects a row that ends in a single line feed.
    const auto crlf = [](std::string row) { return row.substr(0, row.size() - 1) + "\r\n"; };
    // Without the name column: each row ends at the detail.
    const std::string row = "2024-05-01T12:03:07.250+00:00,2,reply,20.00,100,1.5000,-1.23,100.00,0.00,4000,750,9.9,\n";
    const PastRunLog old = rv::ReadPastRun(crlf(kOldHeader) + crlf(row));
    ASSERT_TRUE(old.error.empty()) << old.error;
    ASSERT_EQ(old.trends.size(), 1u);
    // The names stay in step with the trends: a log without the column still gives one entry, an
    // empty one.
    EXPECT_EQ(old.names, std::vector<std::string>{""});
    EXPECT_EQ(old.badRows, 0u);

    // The alarm has the same address as the sensor that replies after it, so an alarm row mistaken
    // for a poll would show up in the poll count.
    rv::master::AlarmRecord alarm{std::chrono::system_clock::time_point(std::chrono::milliseconds(kT0)),
                                  std::chrono::minutes(0), 2, "dry-start", "19.50", "n"};
    const PastRunLog withAlarm =
        rv::ReadPastRun(kHeader + rv::master::AlarmCsvRow(alarm) + "\n" + replyRow("2024-05-01T12:03:07.250+00:00", 2, "19.50"));
    EXPECT_EQ(withAlarm.alarmRows, 1u);
    EXPECT_EQ(withAlarm.polls, 1u);
    EXPECT_EQ(withAlarm.badRows, 0u);
}

// A log as a spreadsheet saves it again: a UTF-8 byte-order mark before
// the header, CRLF line ends, or both; every row is still read.
struct ResavedLog {
    const char* name;
    bool byteOrderMark;
    bool crlf;
};

void PrintTo(const ResavedLog& row, std::ostream* out)
{
    *out << row.name;
}

class Resaved : public testing::TestWithParam<ResavedLog> {};

// The name is the last column, so a CR left on the line would end up in it and fail the check on
// names.
TEST_P(Resaved, OpensWithEveryRow)
{
    std::string text = kHeader + replyRow("2024-05-01T12:03:07.250+00:00", 2, "20.00", "北区 30cm") +
                       failedRow("2024-05-01T12:03:08.250+00:00", 2, "no-reply", "北区 30cm");
    // Inserting the CR moves the line feed to at + 1, so the search goes on from at + 2. From at +
    // 1 it would find the same line feed again and not end.
    if (GetParam().crlf)
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.insert(at, "\r");
    if (GetParam().byteOrderMark)
        text.insert(0, "\xEF\xBB\xBF");
    const PastRunLog log = rv::ReadPastRun(text);
    ASSERT_TRUE(log.error.empty()) << log.error;
    EXPECT_EQ(log.polls, 2u);
    EXPECT_EQ(log.badRows, 0u);
    EXPECT_EQ(log.names, std::vector<std::string>{"北区 30cm"});
}

INSTANTIATE_TEST_SUITE_P(Table, Resaved,
                         testing::Values(ResavedLog{"ByteOrderMark", true, false}, ResavedLog{"CrLf", false, true},
                                         ResavedLog{"ByteOrderMarkAndCrLf", true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// An offset is noted only where it differs from the one before, so three rows give two changes.
// 01:59 at +01:00 is 00:59 UTC, a minute before kChange, and 03:00 at +02:00 is kChange itself;
// the row at 03:01 adds nothing. Just before the change the old offset still holds, and a span
// that begins exactly on it has the new one alone.
TEST(PastRunLog, KeepsTheOffsetEachRowWasWrittenIn)
{
    // A spring night in Berlin: +01:00 until 02:00, +02:00 after.
    const std::string text = kHeader + replyRow("2024-03-31T01:59:00.000+01:00", 1, "20.00") +
                             replyRow("2024-03-31T03:00:00.000+02:00", 1, "20.00") +
                             replyRow("2024-03-31T03:01:00.000+02:00", 1, "20.00");
    const PastRunLog log = rv::ReadPastRun(text);
    constexpr std::int64_t kChange = 1711846800000;  // 2024-03-31T01:00:00Z
    EXPECT_EQ(log.offsets.changes(),
              (std::vector<rv::LogOffsets::Change>{{kChange - 60'000, 60}, {kChange, 120}}));
    EXPECT_EQ(log.offsets.minutesAt(kChange - 1), 60);
    EXPECT_EQ(log.offsets.minutesAt(kChange + 3'600'000), 120);
    EXPECT_EQ(log.offsets.minutesWithin(kChange - 60'000, kChange + 60'000), (std::vector<int>{60, 120}));
    EXPECT_EQ(log.offsets.minutesWithin(kChange, kChange + 60'000), std::vector<int>{120});
}

// Each row is one way a row can be bad; it sits between two good rows,
// which both count.
struct BadRow {
    const char* name;
    std::string row;
};

void PrintTo(const BadRow& row, std::ostream* out)
{
    *out << row.name;
}

class BadRows : public testing::TestWithParam<BadRow> {};

TEST_P(BadRows, AreCountedAndSkipped)
{
    const std::string good = replyRow("2024-05-01T12:03:07.250+00:00", 1, "30.00");
    const PastRunLog log = rv::ReadPastRun(kHeader + good + GetParam().row + "\n" + good);
    ASSERT_TRUE(log.error.empty()) << log.error;
    EXPECT_EQ(log.polls, 2u);
    EXPECT_EQ(log.badRows, 1u);
    EXPECT_EQ(log.firstBadLine, 3u);
}

// The address with twenty digits is past 64 bits, and its low byte alone would be 49, a valid
// address, so it must be refused before any narrowing. An open quote has to end with its line;
// carried on, it would swallow the good row after it. The binary row gives its length because its
// first byte is NUL, where a plain literal would end and leave an empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, BadRows,
    testing::Values(
        BadRow{"CutShort", "2024-05-01T12:03:07.250+00:00,1,reply,30.00,100"},
        BadRow{"OneFieldTooMany", "2024-05-01T12:03:07.250+00:00,1,reply,30.00,100,1.5000,-1.23,100.00,0.00,4000,750,12.3,,n,x"},
        BadRow{"TimeWithoutOffset", "2024-05-01T12:03:07.250,1,no-reply,,,,,,,,,,,"},
        BadRow{"MonthThirteen", "2024-13-01T12:03:07.250+00:00,1,no-reply,,,,,,,,,,,"},
        BadRow{"AddressZero", "2024-05-01T12:03:07.250+00:00,0,no-reply,,,,,,,,,,,"},
        BadRow{"AddressTooHigh", "2024-05-01T12:03:07.250+00:00,251,no-reply,,,,,,,,,,,"},
        BadRow{"AddressPastAnyNumber", "2024-05-01T12:03:07.250+00:00,88888888888888888881,no-reply,,,,,,,,,,,"},
        BadRow{"MoisturePastAnyNumber",
               "2024-05-01T12:03:07.250+00:00,1,reply,88888888888888888888.00,100,1.5000,-1.23,100.00,0.00,4000,750,12.3,,"},
        BadRow{"UnknownResult", "2024-05-01T12:03:07.250+00:00,1,maybe,,,,,,,,,,,"},
        BadRow{"ReplyWithoutMoisture", "2024-05-01T12:03:07.250+00:00,1,reply,,100,1.5000,-1.23,100.00,0.00,4000,750,12.3,,"},
        BadRow{"MoistureNotANumber", "2024-05-01T12:03:07.250+00:00,1,reply,wet,100,1.5000,-1.23,100.00,0.00,4000,750,12.3,,"},
        BadRow{"MoistureOutOfTheRegister", "2024-05-01T12:03:07.250+00:00,1,reply,300.00,100,1.5000,-1.23,100.00,0.00,4000,750,12.3,,"},
        BadRow{"QuoteLeftOpen", "2024-05-01T12:03:07.250+00:00,1,no-reply,,,,,,,,,,\"no reply,"},
        BadRow{"TextAfterAQuote", "2024-05-01T12:03:07.250+00:00,1,no-reply,,,,,,,,,,\"a\"b,"},
        BadRow{"Binary", std::string("\x00\xFF\x01,,", 5)}),
    [](const auto& row) { return std::string(row.param.name); });

// An empty text, a foreign header and a header cut down to two columns are each an error for the
// whole log, not a count of bad rows. A path that cannot be opened is reported through the same
// field.
TEST(PastRunLog, AFileThatIsNoPollLogSaysSo)
{
    for (const std::string& text : {std::string(), std::string("a,b,c\n1,2,3\n"), std::string("time,address\n")}) {
        const PastRunLog log = rv::ReadPastRun(text);
        EXPECT_FALSE(log.error.empty()) << text;
        EXPECT_TRUE(log.trends.empty());
    }
    EXPECT_FALSE(rv::ReadPastRunFile("/nonexistent/rv7316e.csv").error.empty());
}

// 06:33:07.250 at -05:30 is 12:03:07.250 UTC, so half-hour offsets count and their sign applies to
// the minutes as well. February 30 is refused, not rolled over into March. A space instead of the
// T, or missing milliseconds, is refused too.
TEST(ParseLogTime, TakesTheLogsTimesOnly)
{
    EXPECT_EQ(rv::ParseLogTime("2024-05-01T12:03:07.250+00:00"), kT0);
    EXPECT_EQ(rv::ParseLogTime("2024-05-01T06:33:07.250-05:30"), kT0);
    EXPECT_EQ(rv::ParseLogTime("2024-02-30T12:03:07.250+00:00"), std::nullopt);
    EXPECT_EQ(rv::ParseLogTime("2024-05-01T24:03:07.250+00:00"), std::nullopt);
    EXPECT_EQ(rv::ParseLogTime("2024-05-01 12:03:07.250+00:00"), std::nullopt);
    EXPECT_EQ(rv::ParseLogTime("2024-05-01T12:03:07+00:00"), std::nullopt);
}

}  // namespace

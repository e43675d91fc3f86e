// Poll logs on real files: what the reader refuses to read (a folder, a
// FIFO, a device) and says so without waiting on it, and a log appended to
// after a run cut its last row off, read back with no other row lost.

#include "master/poll_log.h"
#include "trend/log_reader.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

using rv::master::PollCsvHeader;
using rv::master::PollLog;
using rv::master::PollRecord;
using rv::testing::ContentsOf;
using rv::testing::TempPath;

class LogFileTest : public testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(path); }

    const std::string path = TempPath("log_file_test.csv");
};

struct RefusalRow {
    const char* name;
    std::function<std::string(const std::string& path)> prepare;  // the path to open
    const char* error;
};

void PrintTo(const RefusalRow& row, std::ostream* out)
{
    *out << row.name;
}

class Refusals : public LogFileTest, public testing::WithParamInterface<RefusalRow> {};

TEST_P(Refusals, AreSaidBeforeAnythingIsRead)
{
    const rv::PastRunLog log = rv::ReadPastRunFile(GetParam().prepare(path));
    EXPECT_EQ(log.error, GetParam().error);
    EXPECT_TRUE(log.trends.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(
        RefusalRow{"Folder",
                   [](const std::string& p) {
                       std::filesystem::create_directory(p);
                       return p;
                   },
                   "是目录，不是普通文件"},
        // Opened as a file would be, a FIFO with no writer holds the open up.
        RefusalRow{"Fifo",
                   [](const std::string& p) {
                       EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
                       return p;
                   },
                   "是命名管道，不是普通文件"},
        RefusalRow{"Device", [](const std::string&) { return std::string("/dev/null"); }, "是设备，不是普通文件"},
        RefusalRow{"Missing", [](const std::string& p) { return p + ".missing"; },
                   "无法打开：No such file or directory"}),
    [](const auto& row) { return std::string(row.param.name); });

PollRecord noReply(std::uint8_t address, int second)
{
    PollRecord record;
    record.time = std::chrono::system_clock::time_point(std::chrono::seconds(1714564987 + second));
    record.address = address;
    record.detail = "no reply (3 attempts)";
    return record;
}

// What a log held when the next run opened it.
struct EndRow {
    const char* name;
    std::string before;
    std::size_t rowsBefore;  // rows in it the reader takes
    bool cut;                // its last row had no line end
    std::size_t badRows;     // rows in it the reader skips
};

void PrintTo(const EndRow& row, std::ostream* out)
{
    *out << row.name;
}

class AppendedLog : public LogFileTest, public testing::WithParamInterface<EndRow> {};

TEST_P(AppendedLog, LosesNoRowButTheCutOne)
{
    const EndRow& row = GetParam();
    std::ofstream(path, std::ios::binary) << row.before;
    {
        PollLog log;
        const rv::master::PollLogStatus opened = log.open(path);
        ASSERT_TRUE(opened.ok()) << opened.systemText();
        EXPECT_EQ(opened.cutLastRow, row.cut);
        for (int second = 0; second < 2; ++second) {
            const rv::master::PollLogStatus written = log.append(noReply(2, second));
            ASSERT_TRUE(written.ok()) << written.systemText();
            EXPECT_FALSE(written.cutLastRow) << "said once, on open";
        }
    }
    const std::string after = ContentsOf(path);
    EXPECT_EQ(after.substr(0, row.before.size()), row.before) << "what was there is kept";
    const rv::PastRunLog read = rv::ReadPastRunFile(path);
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.polls, row.rowsBefore + 2) << after;
    EXPECT_EQ(read.badRows, row.badRows) << after;
}

const std::string kHeader = PollCsvHeader() + "\n";
const std::string kRow = rv::master::PollCsvRow(noReply(1, -1)) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Table, AppendedLog,
    testing::Values(EndRow{"Empty", "", 0, false, 0},
                    EndRow{"HeaderOnly", kHeader, 0, false, 0},
                    EndRow{"HeaderWithoutItsLineEnd", PollCsvHeader(), 0, false, 0},
                    EndRow{"WholeRow", kHeader + kRow, 1, false, 0},
                    EndRow{"WholeRowCrLf", kHeader + kRow.substr(0, kRow.size() - 1) + "\r\n", 1, false, 0},
                    EndRow{"CutRow", kHeader + kRow + kRow.substr(0, 40), 1, true, 1},
                    // Whole but for its line end: it still reads.
                    EndRow{"RowWithoutItsLineEnd", kHeader + kRow + kRow.substr(0, kRow.size() - 1), 2, true, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// A log larger than the pieces it is read in, CRLF with a byte-order mark:
// rows cut at a piece's end, even between CR and LF, are read whole, and
// each sensor keeps the name of its last row whichever piece it is in.
TEST_F(LogFileTest, ALogLargerThanAPieceLosesNoRowAtTheCuts)
{
    constexpr int kRows = 60'000;  // about 7 MiB, two pieces' cuts
    {
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF" << PollCsvHeader() << "\r\n";
        for (int i = 0; i < kRows; ++i) {
            PollRecord record = noReply(static_cast<std::uint8_t>(1 + i % 3), i);
            // Renamed in the last piece: the last name is the one kept.
            record.name = i + 3 < kRows ? "北区第三试验田 30cm" : "荫棚";
            if (i == kRows / 2)
                record.name = "改名又改回";
            out << rv::master::PollCsvRow(record) << "\r\n";
        }
    }
    const rv::PastRunLog read = rv::ReadPastRunFile(path);
    ASSERT_TRUE(read.error.empty()) << read.error;
    EXPECT_EQ(read.polls, std::size_t{kRows});
    EXPECT_EQ(read.badRows, 0u) << "first at line " << read.firstBadLine;
    ASSERT_EQ(read.trends.size(), 3u);
    EXPECT_EQ(read.names, (std::vector<std::string>{"荫棚", "荫棚", "荫棚"}));
}

// The file put at the path during a run (rotation) is checked as the
// first one was, and said on the row that moved to it.
TEST_F(LogFileTest, ALogReplacedByACutOneIsSaidOnTheRowThatMoves)
{
    PollLog log;
    ASSERT_TRUE(log.open(path).ok());
    ASSERT_TRUE(log.append(noReply(1, 0)).ok());
    std::ofstream(path + ".new", std::ios::binary) << kHeader + kRow.substr(0, 40);
    std::filesystem::rename(path + ".new", path);
    const rv::master::PollLogStatus moved = log.append(noReply(1, 1));
    ASSERT_TRUE(moved.ok()) << moved.systemText();
    EXPECT_TRUE(moved.restarted);
    EXPECT_TRUE(moved.cutLastRow);
    const rv::master::PollLogStatus next = log.append(noReply(1, 2));
    EXPECT_FALSE(next.restarted || next.cutLastRow);
    const rv::PastRunLog read = rv::ReadPastRunFile(path);
    EXPECT_EQ(read.polls, 2u);
    EXPECT_EQ(read.badRows, 1u);
}

}  // namespace

// The poll log on real files in a temporary folder: what it takes, what it
// refuses and why, and that a second writer is kept out.

#include "master/poll_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using rv::master::PollCsvHeader;
using rv::master::PollLog;
using rv::master::PollLogProblem;
using rv::master::PollRecord;

std::string contentsOf(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

PollRecord noReply(std::uint8_t address)
{
    PollRecord record;
    record.address = address;
    record.outcome = rv::master::Outcome::NoReply;
    record.detail = "no reply (3 attempts)";
    return record;
}

class PollLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::path(testing::TempDir()) / ("poll_log_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "polls.csv").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string path;
};

// What the log makes of the file it finds at its path.
struct OpenRow {
    const char* name;
    std::function<void(const std::string& path)> prepare;
    PollLogProblem problem;
    int error;
};

void PrintTo(const OpenRow& row, std::ostream* out)
{
    *out << row.name;
}

class Opening : public PollLogTest, public testing::WithParamInterface<OpenRow> {};

void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

TEST_P(Opening, TakesOrRefusesTheFile)
{
    GetParam().prepare(path);
    const bool regular = std::filesystem::is_regular_file(path);
    const std::string before = regular ? contentsOf(path) : std::string();
    PollLog log;
    const auto status = log.open(path);
    EXPECT_EQ(status.problem, GetParam().problem);
    EXPECT_EQ(status.error, GetParam().error);
    EXPECT_EQ(log.isOpen(), status.ok());
    if (!status.ok() && regular) {
        EXPECT_EQ(contentsOf(path), before) << "a refused file is left as it was";
    }
}

const std::string kHeader = PollCsvHeader() + "\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Opening,
    testing::Values(
        OpenRow{"NewFile", [](const std::string&) {}, PollLogProblem::None, 0},
        OpenRow{"EmptyFile", [](const std::string& p) { write(p, ""); }, PollLogProblem::None, 0},
        OpenRow{"OurHeader", [](const std::string& p) { write(p, kHeader + "row\n"); }, PollLogProblem::None, 0},
        OpenRow{"OurHeaderWithCrLf", [](const std::string& p) { write(p, PollCsvHeader() + "\r\n"); },
                PollLogProblem::None, 0},
        OpenRow{"OtherColumns", [](const std::string& p) { write(p, "a,b,c\n1,2,3\n"); }, PollLogProblem::OtherColumns,
                0},
        OpenRow{"OurHeaderAndMore", [](const std::string& p) { write(p, PollCsvHeader() + ",extra\n"); },
                PollLogProblem::OtherColumns, 0},
        OpenRow{"NoLineBreakInALongFirstLine", [](const std::string& p) { write(p, std::string(5000, 'x')); },
                PollLogProblem::OtherColumns, 0},
        OpenRow{"Directory", [](const std::string& p) { std::filesystem::create_directory(p); },
                PollLogProblem::CannotOpen, EISDIR},
        OpenRow{"Fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, PollLogProblem::NotRegularFile, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PollLogTest, NewFileGetsTheHeaderAndRowsFollowIt)
{
    {
        PollLog log;
        ASSERT_TRUE(log.open(path).ok());
        ASSERT_TRUE(log.append(noReply(1)).ok());
    }
    PollLog again;
    ASSERT_TRUE(again.open(path).ok());
    ASSERT_TRUE(again.append(noReply(2)).ok());
    again.close();
    const std::string text = contentsOf(path);
    EXPECT_EQ(text, kHeader + rv::master::PollCsvRow(noReply(1)) + "\n" + rv::master::PollCsvRow(noReply(2)) + "\n");
}

TEST_F(PollLogTest, SecondWriterIsRefusedUntilTheFirstCloses)
{
    PollLog first;
    ASSERT_TRUE(first.open(path).ok());
    PollLog second;
    EXPECT_EQ(second.open(path).problem, PollLogProblem::Locked);
    EXPECT_FALSE(second.isOpen());
    first.close();
    EXPECT_TRUE(second.open(path).ok());
}

TEST_F(PollLogTest, MissingFolderCannotBeOpened)
{
    PollLog log;
    const auto status = log.open((folder / "no-such-folder" / "polls.csv").string());
    EXPECT_EQ(status.problem, PollLogProblem::CannotOpen);
    EXPECT_EQ(status.error, ENOENT);
    EXPECT_EQ(status.systemText(), "No such file or directory");
}

}  // namespace

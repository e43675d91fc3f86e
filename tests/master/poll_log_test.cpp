// The poll log on real files in a temporary folder: what it takes, what it
// refuses and why, that a second writer is kept out, that two writers
// making one file leave one header, and that a log moved or removed during
// a run goes on at its path.

#include "master/poll_log.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using rv::testing::ContentsOf;

using rv::master::FileKind;
using rv::master::PollCsvHeader;
using rv::master::PollLog;
using rv::master::PollLogProblem;
using rv::master::PollRecord;

// Only the address varies and the other fields keep the same values, so a test can build the
// expected row by calling this again: noReply(1) appended to the log and noReply(1) passed to
// PollCsvRow give the same text.
PollRecord noReply(std::uint8_t address)
{
    PollRecord record;
    record.address = address;
    record.outcome = rv::master::Outcome::NoReply;
    record.detail = "no reply (3 attempts)";
    return record;
}

// Gives each test an empty folder and a path in it that names no file yet; a test that needs
// something there puts it there itself.
class PollLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folders.
        // Within one process the tests run in turn and TearDown empties the place between them.
        folder = std::filesystem::path(testing::TempDir()) / ("poll_log_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "polls.csv").string();
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the row that links
    // to a device leaves the device alone.
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::string path;
};

// What the log makes of the file it finds at its path.
struct OpenRow {
    const char* name;
    // Runs before the log opens path and may leave it missing.
    std::function<void(const std::string& path)> prepare;
    PollLogProblem problem;
    // The errno expected with the refusal; 0 where the log itself turns the file down or takes it.
    int error;
    // Rows that leave this out expect Other, including those where the open succeeds.
    FileKind kind = FileKind::Other;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpenRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const OpenRow& row, std::ostream* out)
{
    *out << row.name;
}

// PollLogTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class Opening : public PollLogTest, public testing::WithParamInterface<OpenRow> {};

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller goes on.
void write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
}

TEST_P(Opening, TakesOrRefusesTheFile)
{
    GetParam().prepare(path);
    // This follows links, so a link to a log counts as regular and its target's text is compared.
    // The fifo must not be read here: with no writer the read would block.
    const bool regular = std::filesystem::is_regular_file(path);
    const std::string before = regular ? ContentsOf(path) : std::string();
    PollLog log;
    // Nobody holds the other end of the fifo in its row, so an open that waited for a peer would
    // hang the test here.
    const auto status = log.open(path);
    EXPECT_EQ(status.problem, GetParam().problem);
    EXPECT_EQ(status.error, GetParam().error);
    EXPECT_EQ(status.kind, GetParam().kind);
    EXPECT_EQ(log.isOpen(), status.ok());
    // Only refusals are compared, because a successful open may add the header to a new or empty
    // file.
    if (!status.ok() && regular) {
        EXPECT_EQ(ContentsOf(path), before) << "a refused file is left as it was";
    }
}

// PollCsvHeader returns the line without its line break, which lets one row of the table end it
// with CR LF instead.
const std::string kHeader = PollCsvHeader() + "\n";

// A folder cannot be opened for writing, so the system refuses it and EISDIR is expected; the fifo
// and the device are turned down for their kind, with no errno. The row names become test names,
// so they must be unique and hold only letters, digits and underscores.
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
        OpenRow{"Fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, PollLogProblem::NotRegularFile, 0,
                FileKind::Fifo},
        OpenRow{"LinkToADevice", [](const std::string& p) { std::filesystem::create_symlink("/dev/full", p); },
                PollLogProblem::NotRegularFile, 0, FileKind::Device},
        OpenRow{"LinkToOurLogIsFollowed",
                [](const std::string& p) {
                    // The target is made before the link, otherwise this would be the dangling
                    // case. It lies in the test's folder, so TearDown removes it too.
                    write(p + ".target", kHeader);
                    std::filesystem::create_symlink(p + ".target", p);
                },
                PollLogProblem::None, 0},
        OpenRow{"LinkToOtherColumns",
                [](const std::string& p) {
                    write(p + ".target", "root:x:0:0:root:/root:/bin/bash\n");
                    std::filesystem::create_symlink(p + ".target", p);
                },
                PollLogProblem::OtherColumns, 0},
        OpenRow{"DanglingLinkMakesNothing",
                [](const std::string& p) { std::filesystem::create_symlink(p + ".nowhere", p); },
                PollLogProblem::DanglingLink, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(PollLogTest, NewFileGetsTheHeaderAndRowsFollowIt)
{
    {
        // The block ends without a call to close, so the destructor has to release the file; if
        // the lock stayed, the open below would be refused.
        PollLog log;
        ASSERT_TRUE(log.open(path).ok());
        ASSERT_TRUE(log.append(noReply(1)).ok());
    }
    PollLog again;
    ASSERT_TRUE(again.open(path).ok());
    ASSERT_TRUE(again.append(noReply(2)).ok());
    again.close();
    const std::string text = ContentsOf(path);
    EXPECT_EQ(text, kHeader + rv::master::PollCsvRow(noReply(1)) + "\n" + rv::master::PollCsvRow(noReply(2)) + "\n");
}

// A log begun before the name column keeps its layout: what it held is
// untouched and new rows (polls and alarms) end at the detail as its
// header says.
TEST_F(PollLogTest, LogWithoutTheNameColumnIsAppendedToInItsLayout)
{
    using rv::master::CsvLayout;
    // The layout is passed to both the header and the row, so the old file is consistent in itself
    // and the log can tell its layout only from that first line.
    const std::string old = PollCsvHeader(CsvLayout::WithoutName) + "\n" +
                            rv::master::PollCsvRow(noReply(1), CsvLayout::WithoutName) + "\n";
    write(path, old);
    PollLog log;
    ASSERT_TRUE(log.open(path).ok());
    EXPECT_EQ(log.layout(), CsvLayout::WithoutName);
    PollRecord named = noReply(2);
    // A name is set on purpose: if the old layout let it through, the row would differ from the
    // expected text.
    named.name = "north";
    ASSERT_TRUE(log.append(named).ok());
    ASSERT_TRUE(log.append(rv::master::AlarmRecord{{}, {}, 2, "silent-start", "", "north"}).ok());
    log.close();
    EXPECT_EQ(ContentsOf(path), old + rv::master::PollCsvRow(named, CsvLayout::WithoutName) + "\n" +
                                    rv::master::AlarmCsvRow({{}, {}, 2, "silent-start", "", "north"},
                                                            CsvLayout::WithoutName) + "\n");
    // A new file gets the current layout, with the name column.
    PollLog fresh;
    ASSERT_TRUE(fresh.open((folder / "new.csv").string()).ok());
    EXPECT_EQ(fresh.layout(), CsvLayout::WithName);
}

// Both logs live in one process, so the lock must tell two opens of the same process apart.
// Classic fcntl record locks belong to the process and would let the second one in.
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

TEST_F(PollLogTest, DanglingLinkLeavesItsTargetUnmade)
{
    std::filesystem::create_symlink(folder / "target.csv", path);
    PollLog log;
    EXPECT_EQ(log.open(path).problem, PollLogProblem::DanglingLink);
    // An ordinary creating open would follow the link and make this file.
    EXPECT_FALSE(std::filesystem::exists(folder / "target.csv"));
}

// Two programs starting on a file that does not exist yet, again and
// again: whoever writes, the file has one header.
TEST_F(PollLogTest, TwoWritersMakingOneFileLeaveOneHeader)
{
    // The race shows only in some interleavings, hence the many rounds.
    for (int round = 0; round < 200; ++round) {
        std::filesystem::remove(path);
        PollLog first;
        PollLog second;
        // Until the join, second belongs to this thread and first to the main one; they share
        // nothing but the file.
        std::thread other([&] {
            if (second.open(path).ok())
                second.append(noReply(2));
        });
        // Either side may find the file locked by the other, so a refused open is no failure and
        // simply writes nothing.
        if (first.open(path).ok())
            first.append(noReply(1));
        other.join();
        first.close();
        second.close();
        const std::string text = ContentsOf(path);
        std::size_t headers = 0;
        // Each search resumes just past the header found, so every header is counted once.
        for (std::size_t at = 0; (at = text.find(kHeader, at)) != std::string::npos; at += kHeader.size())
            ++headers;
        ASSERT_EQ(headers, 1U) << "round " << round << ":\n" << text;
        // rfind with position 0 can match only at the very start, so this checks that the text
        // begins with the header.
        ASSERT_EQ(text.rfind(kHeader, 0), 0U) << text;
    }
}

// What happens to the file at the path during a run, and where the next
// row goes.
struct RotationRow {
    const char* name;
    // Done to the open log at path; old is a free name beside it.
    std::function<void(const std::string& path, const std::string& old)> change;
    PollLogProblem problem;
    // The path's text after the next row; nullptr: as change left it.
    std::function<std::string(const std::string& row)> expected;
};

void PrintTo(const RotationRow& row, std::ostream* out)
{
    *out << row.name;
}

class Rotation : public PollLogTest, public testing::WithParamInterface<RotationRow> {};

TEST_P(Rotation, TheNextRowGoesToThePath)
{
    const std::string old = (folder / "polls.csv.1").string();
    const std::string firstRow = rv::master::PollCsvRow(noReply(1)) + "\n";
    const std::string nextRow = rv::master::PollCsvRow(noReply(2)) + "\n";
    PollLog log;
    ASSERT_TRUE(log.open(path).ok());
    ASSERT_TRUE(log.append(noReply(1)).ok());
    // This second append leaves two equal rows in the file, which is why the moved file is
    // expected to hold firstRow twice.
    const auto unchanged = log.append(noReply(1));
    EXPECT_FALSE(unchanged.restarted) << "the path still names the log";

    GetParam().change(path, old);
    // Read after the change, since a row without expected text compares with what the change left
    // behind.
    const std::string before = ContentsOf(path);
    const auto status = log.append(noReply(2));
    // Expected even when the file now at the path is refused: the flag tells that the log left its
    // old file, and problem tells how the reopening went.
    EXPECT_TRUE(status.restarted);
    EXPECT_EQ(status.problem, GetParam().problem);
    EXPECT_EQ(log.isOpen(), status.ok());
    EXPECT_EQ(ContentsOf(path), GetParam().expected ? GetParam().expected(nextRow) : before);
    // Only RenamedAway leaves a file under this name.
    if (std::filesystem::exists(old)) {
        EXPECT_EQ(ContentsOf(old), kHeader + firstRow + firstRow) << "the moved file keeps its rows, and no more";
    }
    if (status.ok()) {
        const auto again = log.append(noReply(2));
        EXPECT_TRUE(again.ok());
        EXPECT_FALSE(again.restarted) << "said once";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rotation,
    testing::Values(
        RotationRow{"RenamedAway", [](const std::string& p, const std::string& o) { std::filesystem::rename(p, o); },
                    PollLogProblem::None, [](const std::string& row) { return kHeader + row; }},
        RotationRow{"Removed", [](const std::string& p, const std::string&) { std::filesystem::remove(p); },
                    PollLogProblem::None, [](const std::string& row) { return kHeader + row; }},
        RotationRow{"ReplacedByAnEmptyFile",
                    [](const std::string& p, const std::string&) {
                        // Written beside and renamed over, so the path names a different file;
                        // truncating the log in place would keep the same one.
                        write(p + ".new", "");
                        std::filesystem::rename(p + ".new", p);
                    },
                    PollLogProblem::None, [](const std::string& row) { return kHeader + row; }},
        RotationRow{"ReplacedByAnotherLog",
                    [](const std::string& p, const std::string&) {
                        // The file already has the header, so the log adds only its row: header,
                        // kept, new row.
                        write(p + ".new", kHeader + "kept\n");
                        std::filesystem::rename(p + ".new", p);
                    },
                    PollLogProblem::None, [](const std::string& row) { return kHeader + "kept\n" + row; }},
        RotationRow{"ReplacedByOtherColumns",
                    [](const std::string& p, const std::string&) {
                        write(p + ".new", "a,b,c\n");
                        std::filesystem::rename(p + ".new", p);
                    },
                    PollLogProblem::OtherColumns, nullptr},
        RotationRow{"ReplacedByAFolder",
                    [](const std::string& p, const std::string&) {
                        // The file has to go first, because a directory cannot be created under a
                        // name in use.
                        std::filesystem::remove(p);
                        std::filesystem::create_directory(p);
                    },
                    PollLogProblem::CannotOpen, [](const std::string&) { return std::string(); }}),
    [](const auto& row) { return std::string(row.param.name); });

// The log makes a missing file but not a missing folder.
TEST_F(PollLogTest, MissingFolderCannotBeOpened)
{
    PollLog log;
    const auto status = log.open((folder / "no-such-folder" / "polls.csv").string());
    EXPECT_EQ(status.problem, PollLogProblem::CannotOpen);
    EXPECT_EQ(status.error, ENOENT);
    EXPECT_EQ(status.systemText(), "No such file or directory");
}

}  // namespace

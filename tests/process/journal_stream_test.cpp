// rv7316e-cli under systemd with standard error on the journal (the unit's
// StandardError=journal): each line carries its priority as the journal's
// "<N>" prefix instead of the program's name, which the journal shows
// already; on any other standard error, as it was. The journal is played by
// a file whose device and inode JOURNAL_STREAM names, as systemd names the
// stream it connected.

#include "child_process.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::testing::ChildProcess;
using rv::testing::SimProcess;

enum class Stream { TheErrorsFile, AnotherFile, Malformed, Unset };

struct JournalRow {
    const char* name;
    Stream stream;
    std::vector<std::string> arguments;  // {port}: the simulator's line
    std::string expected;                // standard error, whole
};

void PrintTo(const JournalRow& row, std::ostream* out)
{
    *out << row.name;
}

// JOURNAL_STREAM for the child only: set around its start, then restored.
class ScopedJournalStream {
public:
    explicit ScopedJournalStream(const std::optional<std::string>& value)
    {
        if (const char* before = std::getenv("JOURNAL_STREAM"))
            m_before = before;
        if (value)
            ::setenv("JOURNAL_STREAM", value->c_str(), 1);
        else
            ::unsetenv("JOURNAL_STREAM");
    }
    ~ScopedJournalStream()
    {
        if (m_before)
            ::setenv("JOURNAL_STREAM", m_before->c_str(), 1);
        else
            ::unsetenv("JOURNAL_STREAM");
    }
    ScopedJournalStream(const ScopedJournalStream&) = delete;
    ScopedJournalStream& operator=(const ScopedJournalStream&) = delete;

private:
    std::optional<std::string> m_before;
};

std::string streamOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
}

class JournalStream : public testing::TestWithParam<JournalRow> {};

TEST_P(JournalStream, MarksEachLinesPriorityOnlyForTheJournal)
{
    const JournalRow& row = GetParam();
    SimProcess sim({"--sensors", "1"});
    const std::string errors =
        testing::TempDir() + "journal_stream_errors." + std::to_string(::getpid()) + '.' + row.name;
    std::ofstream(errors).close();
    std::optional<std::string> stream;
    switch (row.stream) {
    case Stream::TheErrorsFile:
        stream = streamOf(errors);
        break;
    case Stream::AnotherFile:
        stream = streamOf("/dev/null");
        break;
    case Stream::Malformed:
        stream = streamOf(errors) + "x";
        break;
    case Stream::Unset:
        break;
    }
    std::vector<std::string> arguments = row.arguments;
    for (std::string& argument : arguments)
        if (argument == "{port}")
            argument = sim.devicePath();
    std::optional<int> exit;
    {
        const ScopedJournalStream scoped(stream);
        ChildProcess cli(RV_CLI_PATH, arguments, ChildProcess::Capture::StandardOutput, errors);
        cli.readAll(20s);
        exit = cli.waitForExit(20s);
    }
    ASSERT_TRUE(exit);
    std::ifstream in(errors);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The simulator's pty gets a new number each run: the test's name for it.
    for (auto at = said.find(sim.devicePath()); at != std::string::npos; at = said.find(sim.devicePath()))
        said.replace(at, sim.devicePath().size(), "PORT");
    EXPECT_EQ(said, row.expected);
    std::filesystem::remove(errors);
}

// A poll of a silent address: a diagnostic, then the summary.
const std::vector<std::string> kSilentPoll{"--port",    "{port}", "--timeout", "100", "--retries", "0",
                                           "poll", "--interval", "100", "--addresses", "7", "--count", "1"};
constexpr auto kSummary = "--- PORT station 7 poll statistics ---\n"
                          "1 requests, 0 replies, 1 timeouts, 0 CRC errors, 0 exceptions, 0 bad replies\n"
                          "response time min/median/max = -/-/- ms\n";
constexpr auto kNoReply = "station 7: no reply on PORT; is the address right? `rv7316e-cli scan` lists the sensors "
                          "that answer\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, JournalStream,
    testing::Values(
        JournalRow{"DiagnosticToTheJournal", Stream::TheErrorsFile, kSilentPoll,
                   std::string("<4>") + kNoReply + "<6>--- PORT station 7 poll statistics ---\n" +
                       "<6>1 requests, 0 replies, 1 timeouts, 0 CRC errors, 0 exceptions, 0 bad replies\n" +
                       "<6>response time min/median/max = -/-/- ms\n"},
        JournalRow{"UsageErrorToTheJournal", Stream::TheErrorsFile, {"--bogus"},
                   "<3>rv7316e-cli: Unknown option 'bogus'. (see rv7316e-cli --help)\n"},
        JournalRow{"StreamOfAnotherFile", Stream::AnotherFile, kSilentPoll,
                   std::string("rv7316e-cli: ") + kNoReply + kSummary},
        JournalRow{"MalformedStream", Stream::Malformed, kSilentPoll,
                   std::string("rv7316e-cli: ") + kNoReply + kSummary},
        JournalRow{"NoJournal", Stream::Unset, kSilentPoll, std::string("rv7316e-cli: ") + kNoReply + kSummary}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// rv7316e-cli poll on a line that is never quiet: rv7316e-sim behind its
// transparent gateway (tcp://) babbling or flooding the line. Each poll
// must end within its bound, the run on time, and a stop signal at once.

#include "child_process.h"
#include "program_run.h"
#include "sim_process.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::testing::ChildProcess;
using rv::testing::ContentsOf;
using rv::testing::Describe;
using rv::testing::LinesOf;
using rv::testing::ProgramRun;
using rv::testing::RunProgram;
using rv::testing::SimProcess;
using rv::testing::TempPath;

constexpr auto kWait = 20s;
// A poll's request never left: the row's detail and the run's one line.
constexpr auto kNeverSilentRow = "no reply: the line was never silent for 3.5 characters, no request sent";
constexpr auto kNeverSilentNotice =
    ": the line was never silent for 3.5 characters, so no request went out; polls fail as no-reply until it is";

struct LineRow {
    const char* name;
    std::vector<std::string> simOptions;
    // At least one poll of a run finds the line never silent. Any poll may
    // find a pause now and then (a simulator that a loaded machine holds
    // back), and its reply among the noise.
    bool neverSilentOnce;
};

void PrintTo(const LineRow& row, std::ostream* out)
{
    *out << row.name;
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class NoisyLine : public testing::TestWithParam<LineRow> {
protected:
    void SetUp() override
    {
        std::vector<std::string> options{"--tcp-listen", "0"};
        options.insert(options.end(), GetParam().simOptions.begin(), GetParam().simOptions.end());
        m_sim.emplace(options);
    }

    const std::string& url() const { return m_sim->devicePath(); }

    // Each CSV row is a poll: never silent, or (where the line paused) the
    // sensor's true reading, never a value made of noise. Returns how many
    // were never silent.
    std::size_t checkRows(const std::string& csv, std::size_t least, bool neverSilentOnce = true)
    {
        const std::vector<std::string> rows = LinesOf(ContentsOf(csv));
        EXPECT_GE(rows.size(), least + 1) << ContentsOf(csv);
        std::size_t neverSilent = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::string& row = rows[i];
            if (row.find(",no-reply,") != std::string::npos && row.find(kNeverSilentRow) != std::string::npos) {
                ++neverSilent;
                continue;
            }
            EXPECT_NE(row.find(",reply,34.56,100,1.5000,-1.23,"), std::string::npos) << row;
        }
        if (neverSilentOnce && GetParam().neverSilentOnce) {
            EXPECT_GT(neverSilent, 0U) << ContentsOf(csv);
        }
        return neverSilent;
    }

    // The notice once when any poll found no silence, never otherwise.
    void checkNotice(const std::string& errors, std::size_t neverSilentRows)
    {
        EXPECT_EQ(countOf(errors, url() + kNeverSilentNotice), neverSilentRows > 0 ? 1U : 0U) << errors;
    }

    std::optional<SimProcess> m_sim;
};

TEST_P(NoisyLine, CountEndsOnTimeWithARowForEachPoll)
{
    const std::string csv = TempPath("noisy_count.csv");
    const auto began = std::chrono::steady_clock::now();
    const ProgramRun run = RunProgram(RV_CLI_PATH,
                                      {"--port", url(), "--timeout", "200", "--retries", "1", "poll", "--interval",
                                       "100", "--count", "4", "--csv", csv},
                                      kWait);
    // 4 polls of at most 2 x 200 ms each.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
    ASSERT_TRUE(run.exitCode) << Describe(run);
    const std::size_t neverSilent = checkRows(csv, 4);
    EXPECT_EQ(LinesOf(ContentsOf(csv)).size(), 5U);
    EXPECT_EQ(*run.exitCode, neverSilent > 0 ? 2 : 0) << Describe(run);
    checkNotice(run.errors, neverSilent);
    std::filesystem::remove(csv);
}

TEST_P(NoisyLine, DurationEndsOnTime)
{
    const std::string csv = TempPath("noisy_duration.csv");
    const auto began = std::chrono::steady_clock::now();
    const ProgramRun run = RunProgram(
        RV_CLI_PATH, {"--port", url(), "--timeout", "300", "poll", "--interval", "200", "--duration", "2", "--csv", csv},
        kWait);
    // Two seconds, and the last poll's 3 x 300 ms at most.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
    ASSERT_TRUE(run.exitCode) << Describe(run);
    checkNotice(run.errors, checkRows(csv, 1));
    std::filesystem::remove(csv);
}

TEST_P(NoisyLine, SigtermEndsThePollInFlight)
{
    const std::string csv = TempPath("noisy_sigterm.csv");
    const std::string errors = TempPath("noisy_sigterm_errors");
    // Polls of up to 3 x 2 s: the signal lands inside one.
    ChildProcess poll(RV_CLI_PATH, {"--port", url(), "--timeout", "2000", "poll", "--interval", "100", "--csv", csv},
                      ChildProcess::Capture::StandardOutput, errors);
    std::this_thread::sleep_for(2500ms);
    poll.sendSignal(SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    poll.readAll(kWait);
    EXPECT_TRUE(poll.waitForExit(kWait));
    // Within a second; a loaded machine gets three.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
    const std::string said = ContentsOf(errors);
    EXPECT_NE(said.find("poll statistics"), std::string::npos) << said;
    // Each poll waits up to 2 s for a pause, which a loaded machine leaves
    // in the flood sooner or later: a reading is as right here as no-reply.
    checkNotice(said, checkRows(csv, 1, false));
    std::filesystem::remove(csv);
    std::filesystem::remove(errors);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoisyLine,
    testing::Values(LineRow{"FloodOfRandomBytes", {"--flood"}, true},
                    // A byte every 1 or 3 ms is short of the 3.65 ms a
                    // request waits for, but on a loaded machine a babble
                    // may leave a pause in every poll of a short run.
                    LineRow{"BabbleEveryMillisecond", {"--babble", "1"}, false},
                    LineRow{"ByteEveryThreeMilliseconds", {"--babble", "3"}, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// The programs started with standard input, output and error closed: what
// they open must not take their places, or the CLI's records would go into
// the port's lock file and its summary onto the serial line. Each finds
// /dev/null there; against the CLI the test plays the line itself, so it
// sees every byte sent.

#include "child_process.h"
#include "program_lock_files.h"
#include "pty_pair.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::testing::ChildProcess;
using rv::testing::PtyPair;
using rv::testing::SimProcess;

// A program and how to tell it has opened what it opens: the port's lock
// file names it, or (the simulator) its link is there.
struct StartedProgram {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;  // {port}, {link}
};

void PrintTo(const StartedProgram& row, std::ostream* out)
{
    *out << row.name;
}

class StartedWithNothingOpen : public testing::TestWithParam<StartedProgram> {};

TEST_P(StartedWithNothingOpen, FindsDevNullThere)
{
    const StartedProgram& row = GetParam();
    SimProcess sim;
    const std::string link = testing::TempDir() + "closed_descriptors_link." + std::to_string(::getpid());
    std::vector<std::string> arguments = row.arguments;
    for (std::string& argument : arguments) {
        if (argument == "{port}")
            argument = sim.devicePath();
        if (argument == "{link}")
            argument = link;
    }
    ::setenv("RV7316E_COM1", sim.devicePath().c_str(), 1);
    ChildProcess program(row.program, arguments, ChildProcess::Capture::NothingOpen);
    if (std::find(row.arguments.begin(), row.arguments.end(), "{link}") != row.arguments.end()) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::is_symlink(link) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::is_symlink(link));
    } else {
        ASSERT_TRUE(rv::testing::WaitForLock(sim.devicePath(), program.pid(), 10s));
    }
    const std::string descriptors = "/proc/" + std::to_string(program.pid()) + "/fd/";
    for (const char* fd : {"0", "1", "2"})
        EXPECT_EQ(std::filesystem::read_symlink(descriptors + fd), "/dev/null") << "descriptor " << fd;
    EXPECT_TRUE(program.terminate(10s));
}

INSTANTIATE_TEST_SUITE_P(
    EachProgram, StartedWithNothingOpen,
    testing::Values(StartedProgram{"Cli", RV_CLI_PATH, {"--port", "{port}", "poll", "--interval", "50"}},
                    StartedProgram{"Monitor", RV_MONITOR_PATH, {"--port", "{port}", "--start"}},
                    StartedProgram{"Tool", RV_TOOL_PATH, {}},
                    StartedProgram{"Simulator", SimProcess::programPath(), {"--link", "{link}"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ClosedStandardDescriptors, OnlyRequestsReachTheLineAndOnlyRowsTheLog)
{
    PtyPair line;
    const std::string csv = testing::TempDir() + "closed_descriptors.csv." + std::to_string(::getpid());
    std::filesystem::remove(csv);
    constexpr int kPolls = 3;
    ChildProcess cli(RV_CLI_PATH,
                     {"--port", line.slavePath(), "poll", "--interval", "50", "--count", std::to_string(kPolls),
                      "--timeout", "100", "--retries", "0", "--csv", csv},
                     ChildProcess::Capture::NothingOpen);
    std::vector<std::uint8_t> sent;
    std::optional<int> exitCode;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!exitCode && std::chrono::steady_clock::now() < deadline) {
        const auto bytes = line.readAvailable(50ms);
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        exitCode = cli.waitForExit(0ms);
    }
    const auto last = line.readAvailable(100ms);
    sent.insert(sent.end(), last.begin(), last.end());

    // No sensor answers: every poll is a no-reply, status 2.
    EXPECT_EQ(exitCode, 2);
    // Station 1, registers 0-7, and nothing else: no record, no summary.
    const std::vector<std::uint8_t> read{0x01, 0x03, 0x00, 0x00, 0x00, 0x08, 0x44, 0x0C};
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < kPolls; ++i)
        expected.insert(expected.end(), read.begin(), read.end());
    EXPECT_EQ(sent, expected) << std::string(sent.begin(), sent.end());

    std::ifstream log(csv);
    std::string row;
    std::getline(log, row);
    EXPECT_EQ(row, "time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail,name");
    int rows = 0;
    const std::regex noReply(R"re(\d{4}-\d\d-\d\dT[\d:.]+[+-]\d\d:\d\d,1,no-reply,,,,,,,,,,"?no reply \(1 attempt\)"?,)re");
    for (; std::getline(log, row); ++rows)
        EXPECT_TRUE(std::regex_match(row, noReply)) << row;
    EXPECT_EQ(rows, kPolls);
    std::filesystem::remove(csv);
}

}  // namespace

// SIGINT, SIGTERM and SIGHUP on each command of rv7316e-cli while it runs,
// on rv7316e-monitor and on rv7316e-tool: each ends the way the program
// ends by itself, its port's lock file gone, its log whole, its summary
// said, with the exit status the manual pages give.

#include "child_process.h"
#include "program_lock_files.h"
#include "sim_process.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using rv::testing::ContentsOf;
using rv::testing::TempPath;

using namespace std::chrono_literals;
using rv::testing::ChildProcess;
using rv::testing::SimProcess;

constexpr auto kWait = 10s;

std::string signalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return std::to_string(signal);
    }
}

// The texts with {port}, {csv} and {signal} replaced.
std::vector<std::string> filledIn(std::vector<std::string> texts, const std::string& port, const std::string& csv,
                                  int signal)
{
    const std::vector<std::pair<std::string, std::string>> marks{
        {"{port}", port}, {"{csv}", csv}, {"{signal}", signalName(signal)}};
    for (std::string& text : texts) {
        for (const auto& [mark, value] : marks) {
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), value);
        }
    }
    return texts;
}

bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::size_t rowsIn(const std::string& path)
{
    const std::string text = ContentsOf(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

const std::string kHeader = "time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail,name";
const std::regex kReplyRow(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,1,reply,34\.56,100,1\.5000,-1\.23,100\.00,0\.00,4000,750,\d+\.\d,,)");

enum class Program { Cli, Monitor, Tool };

// What runs when the signal comes, and how it must end.
struct RunningCommand {
    const char* name;
    Program program;
    std::vector<std::string> simOptions;
    std::vector<std::string> arguments;  // {port}, {csv}
    // Signalled once the log holds this many rows (the header counts), or,
    // when 0, a moment after the port is locked: mid-exchange, since the
    // simulator answers late.
    std::size_t logRows;
    // The signal's 128 + N, or this status.
    std::optional<int> exitCode;
    // Found in standard error, {signal} for the signal's name.
    std::string error;
};

void PrintTo(const RunningCommand& command, std::ostream* out)
{
    *out << command.name;
}

const char* programPath(Program program)
{
    switch (program) {
    case Program::Cli: return RV_CLI_PATH;
    case Program::Monitor: return RV_MONITOR_PATH;
    case Program::Tool: return RV_TOOL_PATH;
    }
    return "";
}

class StopSignal : public testing::TestWithParam<std::tuple<RunningCommand, int>> {};

TEST_P(StopSignal, EndsWithTheLockGoneTheLogWholeAndItsStatus)
{
    const auto& [command, signal] = GetParam();
    SimProcess sim(command.simOptions);
    const std::string csv = TempPath(std::string("signal_") + command.name + ".csv");
    const std::string errors = TempPath(std::string("signal_") + command.name + ".errors");
    std::filesystem::remove(csv);
    if (command.program == Program::Tool)
        ::setenv("RV7316E_COM1", sim.devicePath().c_str(), 1);
    std::optional<int> exitCode;
    {
        ChildProcess program(programPath(command.program), filledIn(command.arguments, sim.devicePath(), csv, signal),
                             ChildProcess::Capture::StandardOutput, errors);
        ASSERT_TRUE(rv::testing::WaitForLock(sim.devicePath(), program.pid(), kWait)) << ContentsOf(errors);
        if (command.logRows > 0)
            ASSERT_TRUE(waitUntil([&] { return rowsIn(csv) >= command.logRows; })) << ContentsOf(errors);
        else
            std::this_thread::sleep_for(300ms);
        program.sendSignal(signal);
        program.readAll(kWait);
        exitCode = program.waitForExit(kWait);
    }
    const std::string said = ContentsOf(errors);
    std::filesystem::remove(errors);

    EXPECT_EQ(exitCode, command.exitCode.value_or(128 + signal)) << said;
    EXPECT_EQ(rv::testing::LockHolder(sim.devicePath()), std::nullopt) << "a lock file left behind";
    const std::string expected = filledIn({command.error}, "", "", signal).front();
    EXPECT_NE(said.find(expected), std::string::npos) << "not in standard error: " << expected << "\n" << said;
    if (command.logRows > 0) {
        const std::string log = ContentsOf(csv);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n') << "a torn last row";
        std::istringstream rows(log);
        std::string row;
        std::getline(rows, row);
        EXPECT_EQ(row, kHeader);
        while (std::getline(rows, row))
            EXPECT_TRUE(std::regex_match(row, kReplyRow)) << row;
    }
    std::filesystem::remove(csv);
}

// The simulator answers 2 s late and the CLI waits 5 s: a signal 300 ms in
// always meets an exchange in flight.
const std::vector<std::string> kLate{"--late", "2000"};

const RunningCommand kCommands[] = {
    {"Read", Program::Cli, kLate, {"--port", "{port}", "--timeout", "5000", "read"}, 0, std::nullopt,
     "rv7316e-cli: interrupted by {signal}\n"},
    {"SetAwaitingTheEcho", Program::Cli, kLate, {"--port", "{port}", "--timeout", "5000", "set", "scale", "2", "--address", "1"},
     0, std::nullopt, "rv7316e-cli: interrupted by {signal} while awaiting the echo of a write"},
    {"Address", Program::Cli, kLate, {"--port", "{port}", "--timeout", "5000", "address"}, 0, std::nullopt,
     "rv7316e-cli: interrupted by {signal}\n"},
    {"AddressSet", Program::Cli, kLate, {"--port", "{port}", "--timeout", "5000", "address", "set", "9", "--from", "1"},
     0, std::nullopt, "rv7316e-cli: interrupted by {signal}"},
    {"Scan", Program::Cli, kLate, {"--port", "{port}", "--timeout", "5000", "scan", "--to", "5"}, 0, std::nullopt,
     "scan: interrupted by {signal} at address 1: 0 sensors at addresses 1-5"},
    // Poll keeps its status: that of its polls, all answered here.
    {"Poll", Program::Cli, {"--late", "100"},
     {"--port", "{port}", "poll", "--interval", "50", "--timeout", "2000", "--csv", "{csv}"}, 3, 0, "poll statistics ---\n"},
    {"Monitor", Program::Monitor, {"--late", "100"},
     {"--port", "{port}", "--start", "--interval", "50", "--timeout", "2000", "--csv", "{csv}"}, 3, std::nullopt, ""},
    {"Tool", Program::Tool, {}, {}, 0, std::nullopt, ""},
};

INSTANTIATE_TEST_SUITE_P(EachCommand, StopSignal,
                         testing::Combine(testing::ValuesIn(kCommands), testing::Values(SIGINT, SIGTERM, SIGHUP)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    signalName(std::get<1>(row.param));
                         });

// On a terminal the scan draws its bar; a signal wipes it before the summary,
// which then stays the last thing on the line.
class StopSignalOnATerminal : public testing::TestWithParam<int> {};

TEST_P(StopSignalOnATerminal, ScanClearsItsBar)
{
    const std::string script = rv::testing::FindOnPath("script");
    if (script.empty())
        GTEST_SKIP() << "script (bsdutils) is not installed";
    const int signal = GetParam();
    SimProcess sim(kLate);
    const std::string pidFile = TempPath("scan_pid");
    std::filesystem::remove(pidFile);
    // The shell names its own pid and becomes the CLI, so the signal goes
    // to the CLI itself.
    const std::string command = "echo $$ > " + pidFile + "; exec " + RV_CLI_PATH + " --port " + sim.devicePath() +
                                " --timeout 5000 scan --to 5";
    ChildProcess terminal(script, {"-q", "-c", command, "/dev/null"}, ChildProcess::Capture::OutputAndErrors);
    pid_t cli = 0;
    ASSERT_TRUE(waitUntil([&] { return (std::ifstream(pidFile) >> cli) && cli > 0; }));
    std::filesystem::remove(pidFile);
    ASSERT_TRUE(rv::testing::WaitForLock(sim.devicePath(), cli, kWait));
    std::this_thread::sleep_for(300ms);
    ::kill(cli, signal);
    const std::string screen = terminal.readAll(kWait);
    EXPECT_TRUE(terminal.waitForExit(kWait));

    ASSERT_NE(screen.find("\r[....."), std::string::npos) << "no bar drawn: " << screen;
    const std::size_t wiped = screen.rfind("\r\x1b[K");
    ASSERT_NE(wiped, std::string::npos) << screen;
    const std::string rest = screen.substr(wiped + 4);
    EXPECT_EQ(rest.rfind("scan: interrupted by " + signalName(signal) + " at address 1", 0), 0U) << screen;
    EXPECT_EQ(rest.find('['), std::string::npos) << "a bar after the summary: " << screen;
    EXPECT_EQ(rv::testing::LockHolder(sim.devicePath()), std::nullopt) << "a lock file left behind";
}

INSTANTIATE_TEST_SUITE_P(EachSignal, StopSignalOnATerminal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& row) { return signalName(row.param); });

}  // namespace

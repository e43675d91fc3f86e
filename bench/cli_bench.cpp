// rv7316e-cli against rv7316e-sim --wire-pace, timed like a 9600 baud 8N1
// line, with mbpoll on the same simulator as the reference:
//
// - poll: `rv7316e-cli poll --interval MS --count N`; the rate from the
//   times the simulator finished its replies, the replies lost from the
//   program's own summary, its CPU per poll from wait4 (the whole run,
//   start-up included). Then mbpoll polls the same simulator at the same
//   interval until it has had as many replies, and is stopped with SIGINT:
//   its CPU per poll the same way.
// - scan: `rv7316e-cli scan` of addresses 1-250 at its default 100 ms
//   timeout on a line of three sensors: the wall time.
//
//   cli_bench [--polls N] [--interval MS] [--mbpoll PATH]

#include "bench/master_until_sent.h"
#include "bench/poll_options.h"
#include "bench/result_lines.h"
#include "child_process.h"
#include "sim/reply_log.h"
#include "sim_process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using rv::bench::PollOptions;
using rv::bench::PrintResult;
using rv::testing::ChildProcess;
using rv::testing::SimProcess;

std::string tempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / (name + "." + std::to_string(::getpid()))).string();
}

std::string contentsOf(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

double milliseconds(std::chrono::microseconds time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

int runPoll(const PollOptions& options)
{
    const std::string log = tempPath("cli_bench_poll.log");
    const std::string errors = tempPath("cli_bench_poll.err");
    SimProcess sim({"--wire-pace", "--log", log});

    ChildProcess cli(RV_CLI_PATH,
                     {"--port", sim.devicePath(), "poll", "--interval", std::to_string(options.intervalMs), "--count",
                      std::to_string(options.polls)},
                     ChildProcess::Capture::StandardOutput, errors);
    // Reading the output is also the wait: a full pipe would stall it.
    const auto limit = std::chrono::milliseconds(options.polls * options.intervalMs * 3 + 30000);
    cli.readAll(limit);
    const auto exit = cli.waitForExit(std::chrono::seconds(10));
    const std::string summary = contentsOf(errors);
    std::filesystem::remove(errors);
    std::smatch counts;
    if (!exit || !cli.cpuTime() ||
        !std::regex_search(summary, counts, std::regex(R"((\d+) requests, (\d+) replies, (\d+) timeouts)"))) {
        std::fprintf(stderr, "cli_bench: rv7316e-cli poll failed: %s\n", summary.c_str());
        return 1;
    }
    const auto cliSent = rv::testing::ReadSentTimes(log);
    const double replies = std::stod(counts[2]);
    const double seconds = cliSent.size() > 1 ? std::chrono::duration<double>(cliSent.back() - cliSent.front()).count() : 0;

    std::printf("rv7316e-cli poll --interval %ld --count %ld against rv7316e-sim --wire-pace\n", options.intervalMs,
                options.polls);
    PrintResult("cli_polls", static_cast<double>(options.polls), "");
    PrintResult("cli_poll_rate", seconds > 0 ? static_cast<double>(cliSent.size() - 1) / seconds : 0, "1/s",
                "between the first and the last reply");
    PrintResult("cli_replies_lost", static_cast<double>(options.polls) - replies, "");
    PrintResult("cli_timeouts", std::stod(counts[3]), "");
    PrintResult("cli_cpu_per_poll", milliseconds(*cli.cpuTime()) / static_cast<double>(options.polls), "ms",
                "user+system over the whole run, start-up included");

    if (options.mbpoll.empty()) {
        std::filesystem::remove(log);
        return 0;
    }
    // mbpoll on the same line until it has had as many replies.
    const std::size_t before = cliSent.size();
    ChildProcess mbpoll(options.mbpoll,
                        {"-m", "rtu", "-b", "9600", "-d", "8", "-s", "1", "-P", "none", "-a", "1", "-r", "1", "-c",
                         "8", "-l", std::to_string(options.intervalMs), "-t", "4", sim.devicePath()});
    const auto sent = rv::bench::RunUntilSent(mbpoll, log, before + static_cast<std::size_t>(options.polls), limit);
    std::filesystem::remove(log);
    const double mbpollPolls = static_cast<double>(sent.size() - before);
    if (!mbpoll.cpuTime() || mbpollPolls < 2) {
        std::fprintf(stderr, "cli_bench: mbpoll got no replies\n");
        return 1;
    }
    const double mbpollSeconds = std::chrono::duration<double>(sent.back() - sent[before]).count();
    PrintResult("mbpoll_polls", mbpollPolls, "");
    PrintResult("mbpoll_poll_rate", (mbpollPolls - 1) / mbpollSeconds, "1/s");
    PrintResult("mbpoll_cpu_per_poll", milliseconds(*mbpoll.cpuTime()) / mbpollPolls, "ms",
                "user+system over the whole run, start-up included");
    return 0;
}

int runScan()
{
    SimProcess sim({"--wire-pace", "--address", "5", "--address", "117", "--address", "240"});
    const auto start = Clock::now();
    const std::string errors = tempPath("cli_bench_scan.err");
    ChildProcess cli(RV_CLI_PATH, {"--port", sim.devicePath(), "scan"}, ChildProcess::Capture::StandardOutput, errors);
    const std::string found = cli.readAll(std::chrono::seconds(120));
    const auto exit = cli.waitForExit(std::chrono::seconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string diagnostics = contentsOf(errors);
    std::filesystem::remove(errors);
    std::size_t sensors = 0;
    for (const char c : found)
        sensors += c == '\n' ? 1 : 0;
    if (exit != 0) {
        std::fprintf(stderr, "cli_bench: rv7316e-cli scan failed: %s\n", diagnostics.c_str());
        return 1;
    }
    std::printf("rv7316e-cli scan of addresses 1-250 at 100 ms, three sensors on the line\n");
    PrintResult("scan_seconds", seconds, "s", "start to exit");
    PrintResult("scan_found", static_cast<double>(sensors), "", "of 3");
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    return rv::bench::RunPollBench("cli_bench", {argv + 1, static_cast<std::size_t>(argc - 1)}, 1000,
                                   [](const PollOptions& options) {
                                       const int poll = runPoll(options);
                                       return poll != 0 ? poll : runScan();
                                   });
}

// rv7316e-cli poll through both kinds of gateway beside the serial line, and
// mbpoll over Modbus TCP, in one run: each master polls its own
// rv7316e-sim --wire-pace (on a pseudo-terminal, or listening on loopback as
// a transparent or a Modbus TCP gateway) at the same interval for the same
// number of replies; the CPU per poll from wait4 over the whole run, start-up
// included, the rate from the times the simulator finished its replies.
//
//   gateway_bench [--polls N] [--interval MS] [--mbpoll PATH]

#include "bench/master_until_sent.h"
#include "bench/poll_options.h"
#include "bench/result_lines.h"
#include "child_process.h"
#include "sim/reply_log.h"
#include "sim_process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using rv::bench::PollOptions;
using rv::bench::PrintResult;
using rv::testing::ChildProcess;
using rv::testing::SimProcess;

struct PollRun {
    double cpuPerPollMs = 0;
    double pollRate = 0;
    double replies = 0;
};

// Runs the master until the simulator has sent `polls` replies (or the
// master ends), then stops it with SIGINT.
std::optional<PollRun> runMaster(const std::vector<std::string>& simOptions, const std::string& program,
                                 std::vector<std::string> arguments, const PollOptions& options)
{
    const std::string log =
        (std::filesystem::temp_directory_path() / ("gateway_bench." + std::to_string(::getpid()) + ".log")).string();
    std::vector<std::string> simArguments = simOptions;
    simArguments.insert(simArguments.end(), {"--wire-pace", "--log", log});
    SimProcess sim(simArguments);
    const std::string& port = sim.devicePath();
    for (std::string& argument : arguments) {
        if (argument == "{port}")
            argument = port;
        else if (argument == "{tcp-port}")
            argument = port.substr(port.rfind(':') + 1);
    }
    ChildProcess master(program, arguments);
    const std::vector<Clock::time_point> sent =
        rv::bench::RunUntilSent(master, log, static_cast<std::size_t>(options.polls),
                                std::chrono::milliseconds(options.polls * options.intervalMs * 3 + 30000));
    std::filesystem::remove(log);
    if (!master.cpuTime() || sent.size() < 2)
        return std::nullopt;
    const double replies = static_cast<double>(sent.size());
    const double seconds = std::chrono::duration<double>(sent.back() - sent.front()).count();
    return PollRun{std::chrono::duration<double, std::milli>(*master.cpuTime()).count() / replies,
                   (replies - 1) / seconds, replies};
}

bool report(const char* key, const std::optional<PollRun>& run)
{
    if (!run) {
        std::fprintf(stderr, "gateway_bench: %s got no replies\n", key);
        return false;
    }
    PrintResult(std::string(key) + "_cpu_per_poll", run->cpuPerPollMs, "ms", "user+system, start-up included");
    PrintResult(std::string(key) + "_poll_rate", run->pollRate, "1/s");
    PrintResult(std::string(key) + "_replies", run->replies, "");
    return true;
}

// Each master in turn, over the pty and both kinds of gateway.
int runAll(const PollOptions& options)
{
    const std::vector<std::string> poll{"--port", "{port}", "poll", "--interval",
                                        std::to_string(options.intervalMs)};
    std::printf("rv7316e-cli poll --interval %ld, %ld replies each, over a pty and both gateways\n",
                options.intervalMs, options.polls);
    bool ok = report("serial", runMaster({}, RV_CLI_PATH, poll, options));
    ok = report("tcp", runMaster({"--tcp-listen", "0"}, RV_CLI_PATH, poll, options)) && ok;
    ok = report("mbtcp", runMaster({"--mbtcp-listen", "0"}, RV_CLI_PATH, poll, options)) && ok;
    if (!options.mbpoll.empty()) {
        ok = report("mbpoll_tcp",
                    runMaster({"--mbtcp-listen", "0"}, options.mbpoll,
                              {"-m", "tcp", "-p", "{tcp-port}", "-a", "1", "-r", "1", "-c", "8", "-l",
                               std::to_string(options.intervalMs), "-t", "4", "127.0.0.1"},
                              options)) &&
             ok;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    return rv::bench::RunPollBench("gateway_bench", {argv + 1, static_cast<std::size_t>(argc - 1)}, 500, runAll);
}

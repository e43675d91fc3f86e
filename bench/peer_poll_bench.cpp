// Another Modbus master (mbpoll) polling its own rv7316e-sim --wire-pace, as
// the reference for the tool's CPU per poll. The master runs as a child with
// "{device}" in its arguments replaced by the simulator's terminal; after a
// warm-up its CPU time is read from /proc/PID/stat at the start and the end
// of a window of --seconds, and the polls are the replies the simulator
// finished writing inside that window.
//
//   peer_poll_bench [--seconds S] [--warm-up S] -- PROGRAM ARGUMENT...

#include "bench/process_usage.h"
#include "bench/result_lines.h"
#include "child_process.h"
#include "sim/reply_log.h"
#include "sim_process.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The durations are what a run gets when the command line gives no flags; the program has no
// default, so parseOptions must find one.
struct Options {
    std::chrono::seconds window{50};
    std::chrono::seconds warmUp{2};
    std::string program;
    std::vector<std::string> arguments;
};

// The whole text has to be a decimal integer of at least 1: "50" gives 50 s, while "", "0", "-3",
// "5s" (parsing stops before the end) and a number too large for int all give nullopt.
std::optional<std::chrono::seconds> secondsOf(std::string_view text)
{
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc{} || end != text.data() + text.size() || seconds < 1)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

// Flags come in name and value pairs up to "--"; everything after it belongs to the master and is
// not interpreted here. For "--seconds 10 -- prog -a" the loop stops at i = 2, the program is
// element 3 and its arguments start at element 4.
std::optional<Options> parseOptions(const std::vector<std::string_view>& arguments)
{
    Options options;
    std::size_t i = 0;
    for (; i < arguments.size() && arguments[i] != "--"; i += 2) {
        const bool window = arguments[i] == "--seconds";
        // The bounds test has to come before the value is read below, since a flag may be the last
        // argument.
        if ((!window && arguments[i] != "--warm-up") || i + 1 >= arguments.size())
            return std::nullopt;
        const auto seconds = secondsOf(arguments[i + 1]);
        if (!seconds)
            return std::nullopt;
        (window ? options.window : options.warmUp) = *seconds;
    }
    // Catches both a missing "--", where i has reached the size, and a "--" with no program after
    // it.
    if (i + 1 >= arguments.size())
        return std::nullopt;
    options.program = arguments[i + 1];
    options.arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2, arguments.end());
    return options;
}

int runBench(const Options& options)
{
    // The process id keeps the logs of benches running at the same time apart.
    const std::string logPath =
        (std::filesystem::temp_directory_path() / ("peer_poll_bench." + std::to_string(getpid()) + ".log")).string();
    rv::testing::SimProcess sim({"--wire-pace", "--log", logPath});
    std::vector<std::string> arguments = options.arguments;
    for (std::string& argument : arguments) {
        // Only an argument that is exactly "{device}" is replaced; one that merely contains it is
        // passed on unchanged.
        if (argument == "{device}")
            argument = sim.devicePath();
    }

    rv::testing::ChildProcess master(options.program, arguments);
    // Reading its output is also the wait: a master writing to a full pipe
    // would stall.
    master.readAll(options.warmUp);
    const auto cpuAtStart = rv::bench::CpuTimeOf(master.pid());
    const auto wakeUpsAtStart = rv::bench::VoluntarySwitchesOf(master.pid());
    // The clock is read after the counters here and again at the end, so both intervals are
    // shifted the same way.
    const Clock::time_point start = Clock::now();
    master.readAll(options.window);
    const auto cpuAtEnd = rv::bench::CpuTimeOf(master.pid());
    const auto wakeUpsAtEnd = rv::bench::VoluntarySwitchesOf(master.pid());
    const Clock::time_point end = Clock::now();
    // Has to be read while the master still runs, so before terminate.
    const long residentKiB = rv::bench::ResidentKiBOf(master.pid()).value_or(0);
    master.terminate(std::chrono::seconds(5));
    sim.stop();

    // Read only once the simulator has stopped, and removed before the early returns below so that
    // they leave no log behind.
    const std::vector<Clock::time_point> sent = rv::testing::ReadSentTimes(logPath);
    std::filesystem::remove(logPath);
    if (!cpuAtStart || !cpuAtEnd || !wakeUpsAtStart || !wakeUpsAtEnd) {
        std::fprintf(stderr, "peer_poll_bench: %s ended before the window closed\n", options.program.c_str());
        return 1;
    }
    // The window is half open: a reply stamped exactly at end is not counted.
    const auto polls = static_cast<double>(
        std::count_if(sent.begin(), sent.end(), [&](Clock::time_point at) { return at >= start && at < end; }));
    // Also keeps the per-poll divisions below from dividing by zero.
    if (polls == 0) {
        std::fprintf(stderr, "peer_poll_bench: %s got no reply\n", options.program.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    // Both readings are known to be present after the check above. As an example, 500 ms over 1000
    // polls prints 0.5 ms per poll.
    const double cpuMs = std::chrono::duration<double, std::milli>(*cpuAtEnd - *cpuAtStart).count();

    using rv::bench::PrintResult;
    std::printf("peer poll: %s against rv7316e-sim --wire-pace, %.0f s\n", options.program.c_str(), seconds);
    PrintResult("peer_polls", polls, "", "replies the simulator finished in the window");
    PrintResult("peer_poll_rate", polls / seconds, "1/s");
    PrintResult("peer_cpu", cpuMs, "ms", "user+system from /proc/PID/stat");
    PrintResult("peer_cpu_per_poll", cpuMs / polls, "ms");
    PrintResult("peer_context_switches_per_poll", static_cast<double>(*wakeUpsAtEnd - *wakeUpsAtStart) / polls, "",
                "voluntary context switches");
    PrintResult("peer_rss", static_cast<double>(residentKiB) / 1024, "MiB");
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The two pointers form a range that skips the program's own name; the views refer to argv's
    // strings, which outlive them.
    const auto options = parseOptions({argv + 1, argv + argc});
    if (!options) {
        std::fprintf(stderr, "usage: peer_poll_bench [--seconds S] [--warm-up S] -- PROGRAM ARGUMENT...\n");
        return 2;
    }
    try {
        return runBench(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "peer_poll_bench: %s\n", error.what());
        return 1;
    }
}

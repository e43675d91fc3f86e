// Start-up against its floor: starts the tool's window probe and the minimal
// Qt window probe (plain and with a Chinese label) in turn, each --runs
// times (10 unless told), offscreen,
// and compares the time from starting the process to the first painted
// window and the resident memory after it. The tool's probe opens COM1 on
// rv7316e-sim, as the tool would on a sensor.
//
//   startup_bench [--runs N]

#include "bench/result_lines.h"
#include "bench/sample_statistics.h"
#include "child_process.h"
#include "sim_process.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What one successful start yields; startOnce fills it and main spreads its values over the
// Samples of that probe.
struct Startup {
    double firstPaintMs = 0;
    double residentMiB = 0;
    double anonymousMiB = 0;
    // The steps the probe marked, each with the time it took.
    std::vector<std::pair<std::string, double>> steps;
};

// One probe's values over all its starts. The vectors grow by one entry per successful start, and
// main takes medians of them at the end.
struct Samples {
    std::vector<double> firstPaintMs;
    std::vector<double> residentMiB;
    std::vector<double> anonymousMiB;
    std::map<std::string, std::vector<double>> stepMs;
    // Step names in the order they first appeared, since the map above sorts by name and would
    // lose the sequence of the start-up.
    std::vector<std::string> stepOrder;
};

// One start of a probe program: its own report of the first paint.
std::optional<Startup> startOnce(const std::string& program, const std::vector<std::string>& arguments)
{
    // Taken before the child is created, so the cost of creating the process counts towards its
    // first paint.
    const auto started = Clock::now().time_since_epoch();
    // Set before the child starts, because a process gets its environment at its start; the final
    // 1 replaces the value left by the previous run.
    setenv("RV_BENCH_START_NS", std::to_string(std::chrono::nanoseconds(started).count()).c_str(), 1);
    rv::testing::ChildProcess probe(program, arguments);
    // The first line carries the totals and must be read before the rest, which holds the phase
    // lines.
    const auto line = probe.readLine(std::chrono::seconds(15));
    const std::string phases = probe.readAll(std::chrono::seconds(5));
    const auto status = probe.waitForExit(std::chrono::seconds(5));
    // A report counts only if the probe also ended with status 0; a start that printed its line
    // and then failed is dropped.
    if (!line || status != 0)
        return std::nullopt;

    std::istringstream fields(*line);
    std::string timeKey;
    std::string memoryKey;
    std::string anonymousKey;
    Startup startup;
    long residentKiB = 0;
    long anonymousKiB = 0;
    // The keys are compared as well as the numbers parsed, so a changed report format is refused
    // instead of being misread. For example, "first_paint_ms 130 rss_kib 51200 anon_kib 20480"
    // gives 130 ms, 50 MiB and 20 MiB.
    if (!(fields >> timeKey >> startup.firstPaintMs >> memoryKey >> residentKiB >> anonymousKey >>
          anonymousKiB) ||
        timeKey != "first_paint_ms" || memoryKey != "rss_kib" || anonymousKey != "anon_kib")
        return std::nullopt;
    startup.residentMiB = static_cast<double>(residentKiB) / 1024;
    startup.anonymousMiB = static_cast<double>(anonymousKiB) / 1024;

    std::istringstream phaseLines(phases);
    std::string phaseKey;
    std::string name;
    double at = 0;
    double previous = 0;
    // Each phase line holds a running time, and the step is its distance from the one before:
    // marks at 40 and 100 give steps of 40 and 60. Reading stops at the first entry that does not
    // fit.
    while (phaseLines >> phaseKey >> name >> at && phaseKey == "phase") {
        startup.steps.emplace_back(name, at - previous);
        previous = at;
    }
    // The remainder after the last mark becomes a step of its own, so the steps add up to the
    // first paint: with a paint at 130 and the last mark at 100 it is 30. A probe that marks
    // nothing gets no steps at all.
    if (!startup.steps.empty())
        startup.steps.emplace_back("first_paint", startup.firstPaintMs - previous);
    return startup;
}

// Gives the number of starts per probe, or nothing for arguments it does not accept, which main
// answers with the usage text and status 2.
std::optional<int> runsOf(const std::vector<std::string_view>& arguments)
{
    if (arguments.empty())
        return 10;
    int runs = 0;
    if (arguments.size() != 2 || arguments[0] != "--runs")
        return std::nullopt;
    const std::string_view text = arguments[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), runs);
    // The whole text must be a number: "12x" stops early at the x and is refused, as are 0,
    // negative values and those too large for an int.
    if (error != std::errc{} || end != text.data() + text.size() || runs < 1)
        return std::nullopt;
    return runs;
}

}  // namespace

int main(int argc, char* argv[])
{
    const auto runs = runsOf({argv + 1, argv + argc});
    if (!runs) {
        std::fprintf(stderr, "usage: startup_bench [--runs N]\n");
        return 2;
    }
    try {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Declared ahead of the loop so that it outlives every probe started below; its device
        // path is what they receive as COM1.
        rv::testing::SimProcess sim;
        setenv("RV7316E_COM1", sim.devicePath().c_str(), 1);

        struct Probe {
            const char* program;
            std::vector<std::string> arguments;
            Samples samples;
        };
        // The order matters: the structured binding after the loop names these entries by
        // position.
        std::array<Probe, 3> probes{{
            {RV_TOOL_PROBE, {}, {}},
            {RV_MINIMAL_PROBE, {}, {}},
            {RV_MINIMAL_PROBE, {"--chinese"}, {}},
        }};
        // Taking turns spreads any drift of the machine over all three.
        for (int run = 0; run < *runs; ++run) {
            for (Probe& probe : probes) {
                const auto startup = startOnce(probe.program, probe.arguments);
                // One failed start ends the whole benchmark with status 1, before any result is
                // printed, so no median rests on fewer starts than asked for.
                if (!startup) {
                    std::fprintf(stderr, "startup_bench: %s did not report its first paint\n", probe.program);
                    return 1;
                }
                probe.samples.firstPaintMs.push_back(startup->firstPaintMs);
                probe.samples.residentMiB.push_back(startup->residentMiB);
                probe.samples.anonymousMiB.push_back(startup->anonymousMiB);
                for (const auto& [step, ms] : startup->steps) {
                    auto& times = probe.samples.stepMs[step];
                    // Checked before the push below: an empty list means this step is seen for the
                    // first time, so its name joins the order just once.
                    if (times.empty())
                        probe.samples.stepOrder.push_back(step);
                    times.push_back(ms);
                }
            }
        }

        using rv::bench::Median;
        using rv::bench::PrintResult;
        const auto& [tool, minimal, chinese] = probes;
        // By the nearest-rank rule the median is a time really measured: of 10 starts it is the
        // fifth smallest, not the mean of the middle two.
        const double toolMs = Median(tool.samples.firstPaintMs);
        const double minimalMs = Median(minimal.samples.firstPaintMs);
        const double chineseMs = Median(chinese.samples.firstPaintMs);
        const double toolMiB = Median(tool.samples.residentMiB);
        const double minimalMiB = Median(minimal.samples.residentMiB);
        const double chineseMiB = Median(chinese.samples.residentMiB);
        std::printf("start-up: median of %d starts each, offscreen\n", *runs);
        PrintResult("startup_tool", toolMs, "ms", "process start to the first painted window");
        PrintResult("startup_floor", minimalMs, "ms", "minimal Qt Widgets window");
        // A ratio of two medians, not a median of per-run ratios: 300 ms against 200 ms prints
        // 1.5.
        PrintResult("startup_ratio", toolMs / minimalMs, "x");
        PrintResult("startup_floor_cjk", chineseMs, "ms", "minimal window with a Chinese label");
        PrintResult("startup_ratio_cjk", toolMs / chineseMs, "x");
        PrintResult("rss_tool", toolMiB, "MiB", "resident after the first paint");
        PrintResult("rss_floor", minimalMiB, "MiB", "minimal Qt Widgets window");
        PrintResult("rss_ratio", toolMiB / minimalMiB, "x");
        PrintResult("rss_floor_cjk", chineseMiB, "MiB", "minimal window with a Chinese label");
        PrintResult("rss_ratio_cjk", toolMiB / chineseMiB, "x");
        const double toolAnonymousMiB = Median(tool.samples.anonymousMiB);
        const double chineseAnonymousMiB = Median(chinese.samples.anonymousMiB);
        PrintResult("anon_tool", toolAnonymousMiB, "MiB", "of it the process's own (RssAnon)");
        PrintResult("anon_floor", Median(minimal.samples.anonymousMiB), "MiB");
        PrintResult("anon_floor_cjk", chineseAnonymousMiB, "MiB");
        PrintResult("anon_ratio_cjk", toolAnonymousMiB / chineseAnonymousMiB, "x");
        // Where the tool's start-up goes: each step of app/main.cpp's sequence.
        for (const std::string& step : tool.samples.stepOrder)
            PrintResult("step_" + step, Median(tool.samples.stepMs.at(step)), "ms",
                        step == "first_paint" ? "from show() to the first paint" : "the step that ends with " + step);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "startup_bench: %s\n", error.what());
        return 1;
    }
}

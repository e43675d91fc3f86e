// The trend monitor over a long run: a synthetic history of the given length
// is handed to its window (polls once a second of each sensor, with a gap now
// and then), then it polls rv7316e-sim's sensors live on a wire-paced
// pseudo-terminal, logging to CSV. Measures what a round of live polls costs
// (CPU, polling, drawing and logging together) and the resident memory the
// history takes, so runs of a minute, an hour and a day can be compared.
//
//   monitor_bench --history S [--sensors N] [--rounds R] [--interval MS]

#include "app/application_setup.h"
#include "bench/process_usage.h"
#include "bench/result_lines.h"
#include "monitor/monitor_window.h"
#include "sim_process.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimer>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    long historySeconds = 60;
    int sensors = 3;
    int rounds = 300;
    int intervalMs = 200;
};

template <typename Number>
bool parseNumber(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0;
}

std::optional<Options> parseOptions(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string_view value = argv[i + 1];
        bool ok = false;
        if (name == "--history")
            ok = parseNumber(value, options.historySeconds);
        else if (name == "--sensors")
            ok = parseNumber(value, options.sensors) && options.sensors <= 250;
        else if (name == "--rounds")
            ok = parseNumber(value, options.rounds);
        else if (name == "--interval")
            ok = parseNumber(value, options.intervalMs);
        if (!ok)
            return std::nullopt;
    }
    if (argc % 2 == 0)
        return std::nullopt;
    return options;
}

double mib(std::optional<long> kib)
{
    return static_cast<double>(kib.value_or(0)) / 1024.0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::optional<Options> parsed = parseOptions(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "usage: %s --history SECONDS [--sensors N] [--rounds R] [--interval MS]\n", argv[0]);
        return 2;
    }
    const Options options = *parsed;
    QApplication app(argc, argv);
    rv::useChineseFont(app);

    QTemporaryDir dir;
    rv::testing::SimProcess sim({"--sensors", std::to_string(options.sensors), "--drift", "--wire-pace"});

    rv::MonitorOptions monitorOptions;
    monitorOptions.port = QString::fromStdString(sim.devicePath());
    monitorOptions.addresses = QStringLiteral("1-%1").arg(options.sensors);
    monitorOptions.intervalMs = options.intervalMs;
    monitorOptions.csvPath = dir.filePath(QStringLiteral("bench.csv"));
    rv::MonitorWindow window(monitorOptions);
    window.resize(1100, 620);
    window.show();
    QApplication::processEvents();
    const auto rssBefore = rv::bench::ResidentKiB();

    if (!window.beginRun()) {
        std::fprintf(stderr, "the run did not start: %s\n", window.statusText().toLocal8Bit().constData());
        return 1;
    }
    // The history ends a second before now; polls come once a second, one
    // in 97 missed, the moisture swinging slowly as soil does.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t first = now - options.historySeconds * 1000;
    for (long second = 0; second < options.historySeconds; ++second)
        for (int sensor = 1; sensor <= options.sensors; ++sensor) {
            const auto address = static_cast<std::uint8_t>(sensor);
            const std::int64_t t = first + second * 1000;
            if ((second + sensor) % 97 == 0) {
                window.recordPoll(address, t, rv::PollOutcome::Timeout);
                continue;
            }
            const double swing = 500 * std::sin(static_cast<double>(second) / 600 + sensor);
            window.recordPoll(address, t, rv::PollOutcome::Reading,
                              static_cast<std::uint16_t>(3000 + 100 * sensor + swing));
        }
    const auto rssHistory = rv::bench::ResidentKiB();
    std::size_t modelBytes = 0;
    for (int sensor = 1; sensor <= options.sensors; ++sensor)
        modelBytes += window.trend(static_cast<std::uint8_t>(sensor))->memoryBytes();

    // The first rounds warm the caches of fonts and pixmaps; the measure
    // starts after them.
    constexpr int kWarmUpRounds = 20;
    int rounds = 0;
    std::size_t replies = 0;
    std::chrono::microseconds cpuStart{};
    std::chrono::steady_clock::time_point wallStart;
    QObject::connect(&window.poller(), &rv::master::PollLoop::polled, &window,
                     [&](const rv::master::PollRecord& record) {
                         if (rounds >= kWarmUpRounds && record.outcome == rv::master::Outcome::Reply)
                             ++replies;
                     });
    QObject::connect(&window.poller(), &rv::master::PollLoop::roundFinished, &window, [&] {
        ++rounds;
        if (rounds == kWarmUpRounds) {
            cpuStart = rv::bench::CpuTime();
            wallStart = std::chrono::steady_clock::now();
        }
        if (rounds == kWarmUpRounds + options.rounds)
            QApplication::quit();
    });
    // Bounded: twice the rounds' time, and more for a slow machine.
    QTimer::singleShot((kWarmUpRounds + options.rounds) * options.intervalMs * 4 + 10000, &app, &QApplication::quit);
    QApplication::exec();
    const auto cpu = rv::bench::CpuTime() - cpuStart;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    const auto rssEnd = rv::bench::ResidentKiB();
    window.endRun();

    const int measured = rounds - kWarmUpRounds;
    if (measured < options.rounds) {
        std::fprintf(stderr, "only %d of %d rounds were polled\n", std::max(measured, 0), options.rounds);
        return 1;
    }
    const double points = static_cast<double>(options.historySeconds) * options.sensors;
    const double cpuMs = std::chrono::duration<double, std::milli>(cpu).count();
    rv::bench::PrintResult("history_seconds", static_cast<double>(options.historySeconds), "s");
    rv::bench::PrintResult("history_points", points, "", "per sensor times sensors");
    rv::bench::PrintResult("sensors", options.sensors, "");
    rv::bench::PrintResult("rounds", measured, "", "after the warm-up");
    rv::bench::PrintResult("cpu_per_round", cpuMs / measured, "ms", "user+system, polling, drawing and logging");
    rv::bench::PrintResult("cpu_per_poll", cpuMs / (measured * options.sensors), "ms", "one sensor's read");
    rv::bench::PrintResult("round_rate", measured / wall.count(), "/s");
    rv::bench::PrintResult("replies_lost", static_cast<double>(measured * options.sensors) - static_cast<double>(replies), "");
    rv::bench::PrintResult("rss_before_history", mib(rssBefore), "MiB");
    rv::bench::PrintResult("rss_after_history", mib(rssHistory), "MiB");
    rv::bench::PrintResult("rss_end", mib(rssEnd), "MiB");
    rv::bench::PrintResult("rss_per_point", static_cast<double>(rssHistory.value_or(0) - rssBefore.value_or(0)) * 1024.0 / points,
                           "B", "resident growth from the history");
    rv::bench::PrintResult("model_bytes_per_point", static_cast<double>(modelBytes) / points, "B", "history, overview and statistics");
    return 0;
}

// The trend monitor beside rv7316e-cli poll on the same kind of line: each
// polls its own wire-paced rv7316e-sim of N sensors back to back (a round
// takes longer than the interval), each logs to CSV, each is pinned to a
// core of its own (the two idlest when the bench starts). After a warm-up,
// both programs' CPU time is taken at the start and the end of one window,
// and a read is a reply its simulator finished inside the window; so the
// ratio compares the same work at the same time, without start-up.
//
// The monitor is this process: its window runs on the platform Qt is given
// (xcb on an X server, or offscreen). Its notify below counts the
// window's repaints (an UpdateRequest of the top-level window: everything
// marked dirty painted into the backing store and flushed) and the CPU
// time this thread spends in them, and the paint events of the chart, the
// statistics table and the rest.
//
// With --view field the window shows its field view instead of the chart.
//
//   monitor_cli_bench [--sensors N] [--seconds S] [--warm-up S] [--interval MS] [--view chart|field]

#include "app/application_setup.h"
#include "bench/process_usage.h"
#include "bench/result_lines.h"
#include "child_process.h"
#include "monitor/monitor_window.h"
#include "monitor/trend_chart.h"
#include "sim_process.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int sensors = 20;
    int seconds = 60;
    int warmUpSeconds = 10;
    int intervalMs = 50;
    bool fieldView = false;
};

std::optional<Options> parseOptions(int argc, char* argv[])
{
    Options options;
    if (argc % 2 == 0)
        return std::nullopt;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string_view text = argv[i + 1];
        if (name == "--view" && (text == "chart" || text == "field")) {
            options.fieldView = text == "field";
            continue;
        }
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end != text.data() + text.size() || value < 1)
            return std::nullopt;
        if (name == "--sensors" && value <= 247)
            options.sensors = value;
        else if (name == "--seconds")
            options.seconds = value;
        else if (name == "--warm-up")
            options.warmUpSeconds = value;
        else if (name == "--interval" && value >= 50)
            options.intervalMs = value;
        else
            return std::nullopt;
    }
    return options;
}

// Idle time of each CPU this process may run on, from /proc/stat.
std::vector<std::pair<int, long long>> idleTimes()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::ifstream stat("/proc/stat");
    std::vector<std::pair<int, long long>> idle;
    std::string line;
    while (std::getline(stat, line)) {
        // "cpu" alone is the sum of them all.
        if (line.size() < 4 || !line.starts_with("cpu") || std::isdigit(static_cast<unsigned char>(line[3])) == 0)
            continue;
        const int cpu = std::atoi(line.c_str() + 3);
        if (cpu >= CPU_SETSIZE || !CPU_ISSET(static_cast<std::size_t>(cpu), &allowed))
            continue;
        std::istringstream fields(line);
        std::string name;
        long long user = 0, nice = 0, system = 0, idleTicks = 0, iowait = 0;
        fields >> name >> user >> nice >> system >> idleTicks >> iowait;
        idle.emplace_back(cpu, idleTicks + iowait);
    }
    return idle;
}

// The two CPUs idlest over half a second, idlest first.
std::pair<int, int> idlestCores()
{
    const auto before = idleTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto after = idleTimes();
    for (auto& [cpu, idle] : after)
        for (const auto& [cpuBefore, idleBefore] : before)
            if (cpuBefore == cpu)
                idle -= idleBefore;
    std::stable_sort(after.begin(), after.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (after.size() < 2)
        return {0, 0};
    return {after[0].first, after[1].first};
}

bool pinProcess(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<std::size_t>(cpu), &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one;
    file >> one;
    return one;
}

std::size_t sentBetween(const std::string& log, Clock::time_point from, Clock::time_point to)
{
    const auto sent = rv::testing::ReadSentTimes(log);
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [&](Clock::time_point at) { return at >= from && at < to; }));
}

// The window's repaints while measuring: each UpdateRequest of the
// top-level window, and the paint events of the chart, the table and the
// rest, with the CPU time this thread spends in each, all filters and
// handlers included (hence in notify, around the whole delivery).
struct RepaintCounter {
    QWidget* window = nullptr;
    QWidget* chart = nullptr;
    QWidget* table = nullptr;
    QWidget* field = nullptr;
    bool measuring = false;
    long repaints = 0;
    double repaintCpuMs = 0;
    long chartPaints = 0;
    long tablePaints = 0;
    long fieldPaints = 0;
    long otherPaints = 0;
    // The chart's, the table's and the tiles' own painting, which is part
    // of the repaints above.
    double chartPaintCpuMs = 0;
    double tablePaintCpuMs = 0;
    double fieldPaintCpuMs = 0;
};

class MeasuredApplication final : public QApplication {
public:
    using QApplication::QApplication;

    RepaintCounter counter;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!counter.measuring)
            return QApplication::notify(receiver, event);
        if (event->type() == QEvent::UpdateRequest && receiver == counter.window)
            return timed(receiver, event, counter.repaints, counter.repaintCpuMs);
        if (event->type() == QEvent::Paint) {
            if (receiver == counter.chart)
                return timed(receiver, event, counter.chartPaints, counter.chartPaintCpuMs);
            if (receiver == counter.table)
                return timed(receiver, event, counter.tablePaints, counter.tablePaintCpuMs);
            if (receiver == counter.field)
                return timed(receiver, event, counter.fieldPaints, counter.fieldPaintCpuMs);
            ++counter.otherPaints;
        }
        return QApplication::notify(receiver, event);
    }

private:
    bool timed(QObject* receiver, QEvent* event, long& count, double& cpuMs)
    {
        const double start = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        cpuMs += threadCpuMs() - start;
        ++count;
        return handled;
    }
};

int runBench(const Options& options, int argc, char* argv[])
{
    const auto [monitorCore, cliCore] = idlestCores();
    const std::string load = loadAverage();
    QTemporaryDir dir;
    const std::string sensors = std::to_string(options.sensors);
    const std::string monitorLog = dir.filePath(QStringLiteral("monitor_sim.log")).toStdString();
    const std::string cliLog = dir.filePath(QStringLiteral("cli_sim.log")).toStdString();
    // The simulators are the lines: started before the pinning, they are
    // free to run on any core.
    rv::testing::SimProcess monitorSim({"--sensors", sensors, "--drift", "--wire-pace", "--log", monitorLog});
    rv::testing::SimProcess cliSim({"--sensors", sensors, "--drift", "--wire-pace", "--log", cliLog});
    // Before Qt starts its threads, so they are pinned too.
    if (!pinProcess(monitorCore))
        std::fprintf(stderr, "monitor_cli_bench: could not pin to CPU %d\n", monitorCore);
    MeasuredApplication app(argc, argv);
    rv::useChineseFont(app);
    const QString addresses = QStringLiteral("1-%1").arg(options.sensors);

    rv::MonitorOptions monitorOptions;
    monitorOptions.port = QString::fromStdString(monitorSim.devicePath());
    monitorOptions.addresses = addresses;
    monitorOptions.intervalMs = options.intervalMs;
    monitorOptions.csvPath = dir.filePath(QStringLiteral("monitor.csv"));
    rv::MonitorWindow window(monitorOptions);
    window.resize(1100, 620);
    window.show();
    QApplication::processEvents();
    auto* table = window.findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    auto* field = window.findChild<QScrollArea*>(QStringLiteral("fieldView"));
    RepaintCounter& counter = app.counter;
    counter.window = &window;
    counter.chart = window.chart()->viewport();
    counter.table = table ? table->viewport() : nullptr;
    counter.field = field ? field->widget() : nullptr;

    // Its records go nowhere: the bench reads only the simulator's log.
    const std::string errors = dir.filePath(QStringLiteral("cli.err")).toStdString();
    rv::testing::ChildProcess cli(
        "/bin/sh",
        {"-c", R"(exec taskset -c "$0" "$@" >/dev/null)", std::to_string(cliCore), RV_CLI_PATH, "--port",
         cliSim.devicePath(), "poll", "--addresses", addresses.toStdString(), "--interval",
         std::to_string(options.intervalMs), "--csv", dir.filePath(QStringLiteral("cli.csv")).toStdString()},
        rv::testing::ChildProcess::Capture::StandardOutput, errors);
    if (!window.beginRun()) {
        std::fprintf(stderr, "monitor_cli_bench: the run did not start: %s\n",
                     window.statusText().toLocal8Bit().constData());
        return 1;
    }
    if (options.fieldView) {
        auto* show = window.findChild<QCheckBox*>(QStringLiteral("chkFieldView"));
        if (!show) {
            std::fprintf(stderr, "monitor_cli_bench: this window has no field view\n");
            return 1;
        }
        show->setChecked(true);
    }

    long roundsAtStart = 0;
    long rounds = 0;
    QObject::connect(&window.poller(), &rv::master::PollLoop::roundFinished, &window, [&] { ++rounds; });

    std::chrono::microseconds monitorCpuStart{};
    std::optional<std::chrono::microseconds> cliCpuStart;
    Clock::time_point start;
    QTimer::singleShot(options.warmUpSeconds * 1000, &app, [&] {
        monitorCpuStart = rv::bench::CpuTime();
        cliCpuStart = rv::bench::CpuTimeOf(cli.pid());
        start = Clock::now();
        roundsAtStart = rounds;
        counter.measuring = true;
    });
    std::chrono::microseconds monitorCpuEnd{};
    std::optional<std::chrono::microseconds> cliCpuEnd;
    Clock::time_point end;
    long roundsAtEnd = 0;
    QTimer::singleShot((options.warmUpSeconds + options.seconds) * 1000, &app, [&] {
        monitorCpuEnd = rv::bench::CpuTime();
        cliCpuEnd = rv::bench::CpuTimeOf(cli.pid());
        end = Clock::now();
        roundsAtEnd = rounds;
        counter.measuring = false;
        QApplication::quit();
    });
    QApplication::exec();
    window.endRun();
    cli.terminate(std::chrono::seconds(5));
    monitorSim.stop();
    cliSim.stop();

    if (!cliCpuStart || !cliCpuEnd) {
        std::fprintf(stderr, "monitor_cli_bench: rv7316e-cli poll ended before the window closed\n");
        return 1;
    }
    const auto monitorReads = static_cast<double>(sentBetween(monitorLog, start, end));
    const auto cliReads = static_cast<double>(sentBetween(cliLog, start, end));
    if (monitorReads == 0 || cliReads == 0) {
        std::fprintf(stderr, "monitor_cli_bench: no reply in the window (monitor %.0f, cli %.0f)\n", monitorReads,
                     cliReads);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double monitorMs = std::chrono::duration<double, std::milli>(monitorCpuEnd - monitorCpuStart).count();
    const double cliMs = std::chrono::duration<double, std::milli>(*cliCpuEnd - *cliCpuStart).count();
    const auto measuredRounds = static_cast<double>(std::max(roundsAtEnd - roundsAtStart, 1L));
    const double monitorPerRead = monitorMs / monitorReads;
    const double cliPerRead = cliMs / cliReads;

    using rv::bench::PrintResult;
    std::printf("rv7316e-monitor (%s, %s view) beside rv7316e-cli poll, each on its own rv7316e-sim --sensors %d --wire-pace, "
                "CPUs %d and %d, load %s\n",
                QApplication::platformName().toLocal8Bit().constData(), options.fieldView ? "field" : "chart",
                options.sensors, monitorCore, cliCore,
                load.c_str());
    PrintResult("load_average", std::stod(load), "", "one minute, when the bench started");
    PrintResult("window_seconds", seconds, "s");
    PrintResult("monitor_reads", monitorReads, "", "replies its simulator finished in the window");
    PrintResult("cli_reads", cliReads, "");
    PrintResult("monitor_cpu_per_read", monitorPerRead, "ms", "user+system, getrusage");
    PrintResult("cli_cpu_per_read", cliPerRead, "ms", "user+system, /proc/PID/stat");
    PrintResult("monitor_to_cli", monitorPerRead / cliPerRead, "x");
    PrintResult("monitor_rounds_per_second", measuredRounds / seconds, "1/s");
    PrintResult("repaints_per_round", static_cast<double>(counter.repaints) / measuredRounds, "",
                "updates of the window's backing store");
    PrintResult("repaint_cpu_per_round", counter.repaintCpuMs / measuredRounds, "ms", "painting and flushing");
    PrintResult("repaint_cpu_each", counter.repaints ? counter.repaintCpuMs / static_cast<double>(counter.repaints) : 0,
                "ms");
    PrintResult("repaint_share", counter.repaintCpuMs / monitorMs * 100, "%", "of the monitor's CPU");
    PrintResult("chart_paints_per_round", static_cast<double>(counter.chartPaints) / measuredRounds, "");
    PrintResult("table_paints_per_round", static_cast<double>(counter.tablePaints) / measuredRounds, "");
    PrintResult("field_paints_per_round", static_cast<double>(counter.fieldPaints) / measuredRounds, "");
    PrintResult("chart_paint_cpu_per_round", counter.chartPaintCpuMs / measuredRounds, "ms",
                "the chart's viewport painting its scene");
    PrintResult("table_paint_cpu_per_round", counter.tablePaintCpuMs / measuredRounds, "ms",
                "the statistics table's cells");
    PrintResult("field_paint_cpu_per_round", counter.fieldPaintCpuMs / measuredRounds, "ms", "the field view's tiles");
    PrintResult("other_paints_per_round", static_cast<double>(counter.otherPaints) / measuredRounds, "",
                "every other widget's paint events");
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--sensors N] [--seconds S] [--warm-up S] [--interval MS] [--view chart|field]\n",
                     argv[0]);
        return 2;
    }
    try {
        return runBench(*options, argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "monitor_cli_bench: %s\n", error.what());
        return 1;
    }
}

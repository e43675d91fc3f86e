// The poll loop end to end: the tool's real window over the Qt serial link,
// polling rv7316e-sim on a pseudo-terminal timed like a 9600 baud 8N1 line.
// Measures what the operator gets (polls per second, replies shown) and what
// the tool costs beyond the wire (CPU per poll, the delay from a reply's last
// byte to the value boxes). A long run (--polls 10000) is the soak: resident
// memory is reported when polling starts and when it ends.
//
//   poll_loop_bench [--polls N] [--interval MS] [--instant] [--hidden] [--paints]
//
// To see where the CPU goes: --hidden polls with the window not shown, so
// nothing is painted; --paints lists how many paint events each widget got
// per poll.
//
// --interval below 50 ms, which the window refuses, sets the polling timer's
// interval directly; --instant runs the simulator without wire timing. Both
// are for a quicker soak only.

#include "app/application_setup.h"
#include "bench/process_usage.h"
#include "bench/result_lines.h"
#include "bench/sample_statistics.h"
#include "console/main_window.h"
#include "recording_message_boxes.h"
#include "transport/qt_serial_link.h"
#include "sim/line_timing.h"
#include "sim/reply_log.h"
#include "sim_process.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

double mib(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// The 9-byte read request and the 21-byte reply of a full read at 9600 baud
// 8N1, with the 3.5-character silence after each frame.
constexpr auto kRequestBytes = 9;
constexpr auto kReplyBytes = 21;
constexpr Millis kWireTime = rv::sim::kCharacterTime * (kRequestBytes + kReplyBytes);
constexpr Millis kWireTimeWithSilences = kWireTime + 2 * rv::sim::kFrameSilence;
// What the simulator puts between a request's arrival and its reply's last
// byte: the request's transmission, one silence and the reply.
constexpr Millis kSimulatedTransaction = kWireTime + rv::sim::kFrameSilence;
// Memory growth is also reported from this poll on, past the glyph and
// pixmap caches the first polls fill.
constexpr std::size_t kWarmUpPolls = 100;
// The window refuses shorter polling intervals.
constexpr int kShortestWindowInterval = 50;

struct Options {
    std::size_t polls = 1000;
    int intervalMs = 50;
    bool instant = false;
    bool hidden = false;
    bool countPaints = false;
};

template <typename Number>
std::optional<Number> numberOf(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(const std::vector<std::string_view>& arguments)
{
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--instant") {
            options.instant = true;
        } else if (argument == "--hidden") {
            options.hidden = true;
        } else if (argument == "--paints") {
            options.countPaints = true;
        } else if (argument == "--polls" && hasValue) {
            const auto polls = numberOf<std::size_t>(arguments[++i]);
            if (!polls || *polls < 2)
                return std::nullopt;
            options.polls = *polls;
        } else if (argument == "--interval" && hasValue) {
            const auto interval = numberOf<int>(arguments[++i]);
            if (!interval)
                return std::nullopt;
            options.intervalMs = *interval;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// For each time in `later`, its distance from the latest time in `earlier`
// at or before it; times with none before them are left out. Both ascend.
std::vector<double> delaysAfter(const std::vector<Clock::time_point>& earlier,
                                const std::vector<Clock::time_point>& later)
{
    std::vector<double> delays;
    for (const Clock::time_point at : later) {
        const auto next = std::upper_bound(earlier.begin(), earlier.end(), at);
        if (next != earlier.begin())
            delays.push_back(Millis(at - *std::prev(next)).count());
    }
    return delays;
}

struct PollRun {
    std::vector<Clock::time_point> polls;  // ticks of the polling timer
    std::vector<Clock::time_point> shown;  // txtValue_0 took a new reading
    std::chrono::microseconds cpu{0};
    long contextSwitches = 0;  // voluntary, first tick to the end
    long wakeUps = 0;          // of the window's event loop, over the same time
    long residentAtStartKiB = 0;
    long residentAfterWarmUpKiB = 0;  // once caches filled over the first polls
    long residentAtEndKiB = 0;
    std::int32_t notifications = 0;
};

// Sees each tick of the polling timer before the window's handler runs.
class TickFilter : public QObject {
public:
    explicit TickFilter(std::function<void()> onTick) : m_onTick(std::move(onTick)) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            m_onTick();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onTick;
};

// Paint events per widget, by class and object name, over the whole run.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints[QString::fromLatin1(watched->metaObject()->className()) + u' ' + watched->objectName()];
        return QObject::eventFilter(watched, event);
    }

    // Widgets painted at least once every ten polls, most often first.
    void print(std::size_t polls) const
    {
        std::vector<std::pair<int, QString>> often;
        for (const auto& [widget, paints] : m_paints) {
            if (static_cast<std::size_t>(paints) * 10 >= polls)
                often.emplace_back(paints, widget);
        }
        std::sort(often.begin(), often.end(), std::greater<>());
        for (const auto& [paints, widget] : often)
            std::printf("paints_per_poll %8.2f  %s\n", paints / static_cast<double>(polls), qPrintable(widget));
    }

private:
    std::map<QString, int> m_paints;
};

template <typename Widget>
Widget& control(rv::FrmMain& window, const char* name)
{
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr)
        throw std::runtime_error(std::string("the window has no ") + name);
    return *widget;
}

PollRun poll(rv::FrmMain& window, const Options& options)
{
    PollRun run;
    run.polls.reserve(options.polls);
    run.shown.reserve(options.polls);
    std::chrono::microseconds cpuAtStart{0};
    long switchesAtStart = 0;
    bool counting = false;

    QEventLoop loop;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &loop, [&] {
        if (counting)
            ++run.wakeUps;
    });
    QTimer lastReplyWait;
    lastReplyWait.setSingleShot(true);
    QObject::connect(&lastReplyWait, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto finished = [&] { return run.polls.size() == options.polls && run.shown.size() >= options.polls; };

    auto& moisture = control<QLineEdit>(window, "txtValue_0");
    auto& stop = control<QPushButton>(window, "cmdStopOnce");
    auto& start = control<QPushButton>(window, "cmdOneM");
    control<QLineEdit>(window, "txtTimerSet")
        .setText(QString::number(std::max(options.intervalMs, kShortestWindowInterval)));

    // Every reading changes with --drift, so each decoded reply changes the box.
    QObject::connect(&moisture, &QLineEdit::textChanged, &loop, [&] {
        run.shown.push_back(Clock::now());
        if (finished())
            loop.quit();
    });
    start.click();
    auto* timer = window.findChild<QTimer*>(QStringLiteral("Timer2"));
    if (timer == nullptr || !timer->isActive())
        throw std::runtime_error("polling did not start");
    if (options.intervalMs < kShortestWindowInterval)
        timer->setInterval(options.intervalMs);
    TickFilter ticks([&] {
        run.polls.push_back(Clock::now());
        if (run.polls.size() == 1) {
            cpuAtStart = rv::bench::CpuTime();
            switchesAtStart = rv::bench::VoluntarySwitches();
            counting = true;
            run.residentAtStartKiB = rv::bench::ResidentKiB().value_or(0);
        }
        if (run.polls.size() == std::min(kWarmUpPolls, options.polls))
            run.residentAfterWarmUpKiB = rv::bench::ResidentKiB().value_or(0);
    });
    timer->installEventFilter(&ticks);
    QObject::connect(timer, &QTimer::timeout, &loop, [&] {
        // Runs after the window's own tick handler, which sent the request.
        if (run.polls.size() == options.polls) {
            stop.click();
            lastReplyWait.start(std::chrono::seconds(1));
        }
    });

    QTimer overall;
    overall.setSingleShot(true);
    QObject::connect(&overall, &QTimer::timeout, &loop, &QEventLoop::quit);
    overall.start(std::chrono::milliseconds(options.intervalMs) * static_cast<long>(options.polls) * 2 +
                  std::chrono::seconds(10));
    loop.exec();

    run.cpu = rv::bench::CpuTime() - cpuAtStart;
    run.contextSwitches = rv::bench::VoluntarySwitches() - switchesAtStart;
    run.residentAtEndKiB = rv::bench::ResidentKiB().value_or(0);
    run.notifications = window.variables().RxEvents - 1;
    return run;
}

void report(const PollRun& run, const Options& options, const std::vector<Clock::time_point>& sent)
{
    using rv::bench::Median;
    using rv::bench::Percentile;
    using rv::bench::PrintResult;

    const auto polls = static_cast<double>(run.polls.size());
    const double seconds = run.polls.size() < 2 ? 0 : std::chrono::duration<double>(run.polls.back() - run.polls.front()).count();
    const double rate = seconds > 0 ? (polls - 1) / seconds : 0;
    const double ideal = 1000.0 / options.intervalMs;
    const std::vector<double> display = delaysAfter(sent, run.shown);
    std::vector<double> request = delaysAfter(run.polls, sent);
    const Millis transaction = options.instant ? Millis(0) : kSimulatedTransaction;
    for (double& delay : request)
        delay -= transaction.count();
    const std::vector<double> cycle = delaysAfter(run.polls, run.shown);

    std::printf("poll loop: %zu polls at %d ms, rv7316e-sim%s%s\n", run.polls.size(), options.intervalMs,
                options.instant ? " (instant replies)" : " --wire-pace --drift",
                options.hidden ? ", window not shown" : "");
    PrintResult("polls", polls, "");
    PrintResult("poll_rate", rate, "1/s", "ideal " + std::to_string(ideal));
    PrintResult("poll_rate_share", 100 * rate / ideal, "%", "of the ideal rate");
    PrintResult("replies_shown", static_cast<double>(run.shown.size()), "");
    PrintResult("replies_lost", polls - static_cast<double>(run.shown.size()), "", "polls minus replies shown");
    PrintResult("notifications", run.notifications, "", "OnComm events counted by the window");
    PrintResult("cpu_per_poll", std::chrono::duration<double, std::milli>(run.cpu).count() / polls, "ms",
                "user+system of the tool's process");
    PrintResult("wakeups_per_poll", static_cast<double>(run.wakeUps) / polls, "",
                "the window's event loop waking from its wait");
    PrintResult("context_switches_per_poll", static_cast<double>(run.contextSwitches) / polls, "",
                "voluntary, all threads: also the waits a wake-up in the kernel ends");
    PrintResult("display_delay_median", Median(display), "ms", "last reply byte written to txtValue_0 changed");
    PrintResult("display_delay_p99", Percentile(display, 99), "ms");
    PrintResult("display_delay_max", Percentile(display, 100), "ms");
    PrintResult("request_delay_median", Median(request), "ms",
                "polling tick to the request read by the simulator");
    PrintResult("request_delay_p99", Percentile(request, 99), "ms");
    PrintResult("cycle_median", Median(cycle), "ms", "polling tick to the value shown");
    PrintResult("cycle_p99", Percentile(cycle, 99), "ms");
    if (!options.instant) {
        const double added = Median(cycle) - kSimulatedTransaction.count();
        PrintResult("wire_byte", Millis(rv::sim::kCharacterTime).count(), "ms", "one character at 9600 baud 8N1");
        PrintResult("wire_transaction", kWireTime.count(), "ms", "9-byte request and 21-byte reply");
        PrintResult("wire_with_silences", kWireTimeWithSilences.count(), "ms", "with two 3.5-character silences");
        PrintResult("wire_rate_limit", 1000 / kWireTimeWithSilences.count(), "1/s", "with an instant sensor");
        PrintResult("tool_added_median", added, "ms", "cycle beyond the simulated line (request, silence, reply)");
        PrintResult("rate_limit_with_tool", 1000 / (kWireTimeWithSilences.count() + added), "1/s");
    }
    PrintResult("rss_at_start", mib(run.residentAtStartKiB), "MiB", "at the first poll");
    PrintResult("rss_at_end", mib(run.residentAtEndKiB), "MiB");
    PrintResult("rss_growth", mib(run.residentAtEndKiB - run.residentAtStartKiB), "MiB");
    PrintResult("rss_after_warmup", mib(run.residentAfterWarmUpKiB), "MiB",
                "at poll " + std::to_string(std::min(kWarmUpPolls, options.polls)));
    PrintResult("rss_growth_after_warmup", mib(run.residentAtEndKiB - run.residentAfterWarmUpKiB), "MiB");
}

int runBench(int argc, char* argv[], const Options& options)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    const std::string logPath =
        (std::filesystem::temp_directory_path() / ("poll_loop_bench." + std::to_string(getpid()) + ".log")).string();
    std::vector<std::string> simOptions{"--drift", "--log", logPath};
    if (!options.instant)
        simOptions.insert(simOptions.begin(), "--wire-pace");
    rv::testing::SimProcess sim(simOptions);
    qputenv("RV7316E_COM1", QByteArray::fromStdString(sim.devicePath()));

    rv::setUpDisplayConnection();
    QApplication app(argc, argv);
    rv::setUpApplication(app);
    rv::QtSerialLink link;
    rv::testing::RecordingMessageBoxes boxes;
    rv::FrmMain window(link, boxes);
    window.startUp();
    if (!options.hidden)
        window.show();
    if (!window.variables().PortReady) {
        std::fprintf(stderr, "poll_loop_bench: the window did not open %s\n", sim.devicePath().c_str());
        return 1;
    }

    PaintCounter paints;
    if (options.countPaints)
        app.installEventFilter(&paints);
    const PollRun run = poll(window, options);
    report(run, options, rv::testing::ReadSentTimes(logPath));
    if (options.countPaints)
        paints.print(run.polls.size());
    for (const auto& box : boxes.boxes())
        std::fprintf(stderr, "poll_loop_bench: message box: %s\n", box.text.toStdString().c_str());
    std::filesystem::remove(logPath);
    return run.polls.size() == options.polls ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    const auto options = parseOptions({argv + 1, argv + argc});
    if (!options) {
        std::fprintf(stderr, "usage: poll_loop_bench [--polls N] [--interval MS] [--instant] [--hidden] [--paints]\n");
        return 2;
    }
    try {
        return runBench(argc, argv, *options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "poll_loop_bench: %s\n", error.what());
        return 1;
    }
}

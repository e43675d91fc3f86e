// A past run opened from its log: 24 hours of polls at one a second of
// three sensors (259,200 rows, a gap now and then), written by the poll
// log's own row writer, then read back by the monitor's reader and shown
// in its window. The peer is reading the same file's bytes and counting
// its lines, the least any reader must do; the ratio says what parsing and
// keeping the points add. Memory per row is what the trends hold.
//
// With --big FILE it opens one large log (written there first when there
// is none: 40 days at one poll a second of three sensors, 10.4 million
// rows, about 1 GB) once in the window, in a process that has done nothing
// else, and says how long that took and the process's peak memory.
//
//   past_run_bench [--hours H] [--sensors N] [--repeats R]
//   past_run_bench --big FILE

#include "bench/process_usage.h"
#include "bench/result_lines.h"
#include "master/poll_record.h"
#include "monitor/monitor_window.h"
#include "trend/log_reader.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool parseNumber(std::string_view text, int& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0;
}

// A day of a field: moisture drifting slowly, every 97th poll unanswered.
std::size_t writeLog(const std::string& path, int hours, int sensors)
{
    std::ofstream out(path, std::ios::binary);
    out << rv::master::PollCsvHeader() << '\n';
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1714521600));
    std::size_t rows = 0;
    for (int second = 0; second < hours * 3600; ++second) {
        for (int sensor = 1; sensor <= sensors; ++sensor) {
            rv::master::PollRecord record;
            record.time = start + std::chrono::seconds(second) + std::chrono::milliseconds(40 * sensor);
            record.utcOffset = std::chrono::minutes(120);
            record.address = static_cast<std::uint8_t>(sensor);
            record.name = sensor == 1 ? "北区 30cm" : "";
            if ((second + sensor) % 97 == 0) {
                record.outcome = rv::master::Outcome::NoReply;
                record.detail = "no reply (3 attempts)";
            } else {
                record.outcome = rv::master::Outcome::Reply;
                const int hundredths = 2000 + sensor * 500 + (second / 30) % 1500;
                char moisture[16];
                std::snprintf(moisture, sizeof moisture, "%d.%02d", hundredths / 100, hundredths % 100);
                record.registers = {{0, 0, moisture}, {1, 100, "100"},    {2, 15000, "1.5000"}, {3, 0xFF85, "-1.23"},
                                    {4, 10000, "100.00"}, {5, 0, "0.00"}, {6, 4000, "4000"}, {7, 750, "750"}};
                record.responseMs = 12.3;
            }
            out << rv::master::PollCsvRow(record) << '\n';
            ++rows;
        }
    }
    return rows;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

}  // namespace

// One large log opened in a fresh window: the time to the first drawing
// and the process's peak resident memory.
int openBig(const std::string& path)
{
    constexpr int kBigHours = 40 * 24;
    constexpr int kBigSensors = 3;
    std::size_t rows = 0;
    if (!std::filesystem::exists(path))
        rows = writeLog(path, kBigHours, kBigSensors);
    const long before = rv::bench::PeakResidentKiB().value_or(0);
    rv::MonitorWindow shown(rv::MonitorOptions{});
    shown.resize(1100, 620);
    shown.show();
    const auto start = Clock::now();
    if (!shown.openPastRun(QString::fromStdString(path)))
        return 1;
    shown.redraw();
    const double openMs = millisSince(start);
    std::size_t polls = 0;
    for (std::uint8_t address : shown.addresses())
        polls += shown.trend(address)->history().size();
    if (rows != 0 && polls != rows)
        return 1;
    const long peak = rv::bench::PeakResidentKiB().value_or(0);
    rv::bench::PrintResult("past_run_big_rows", static_cast<double>(polls), "rows");
    rv::bench::PrintResult("past_run_big_bytes", static_cast<double>(std::filesystem::file_size(path)) / 1048576.0,
                           "MiB", "the log's size");
    rv::bench::PrintResult("past_run_big_open_ms", openMs, "ms", "openPastRun and the first drawing; target 2000");
    rv::bench::PrintResult("past_run_big_peak", static_cast<double>(peak) / 1024.0, "MiB",
                           "peak resident, whole process; target 400");
    rv::bench::PrintResult("past_run_big_peak_before", static_cast<double>(before) / 1024.0, "MiB",
                           "peak before the log was opened");
    return 0;
}

int main(int argc, char* argv[])
{
    if (argc == 3 && std::string_view(argv[1]) == "--big") {
        QApplication app(argc, argv);
        return openBig(argv[2]);
    }
    int hours = 24;
    int sensors = 3;
    int repeats = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        int* target = name == "--hours"     ? &hours
                      : name == "--sensors" ? &sensors
                      : name == "--repeats" ? &repeats
                                            : nullptr;
        if (!target || !parseNumber(argv[i + 1], *target)) {
            std::fputs("usage: past_run_bench [--hours H] [--sensors N] [--repeats R] | --big FILE\n", stderr);
            return 2;
        }
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("day.csv")).toStdString();
    const std::size_t rows = writeLog(path, hours, std::min(sensors, 250));

    std::vector<double> raw;
    std::vector<double> reader;
    std::vector<double> window;
    std::size_t trendBytes = 0;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        auto start = Clock::now();
        {
            std::ifstream file(path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const auto lines = std::count(text.begin(), text.end(), '\n');
            if (lines != static_cast<std::ptrdiff_t>(rows + 1))
                return 1;
        }
        raw.push_back(millisSince(start));

        start = Clock::now();
        const rv::PastRunLog log = rv::ReadPastRunFile(path);
        reader.push_back(millisSince(start));
        if (log.polls != rows || log.badRows != 0)
            return 1;
        trendBytes = 0;
        for (const rv::SensorTrend& trend : log.trends)
            trendBytes += trend.memoryBytes();

        rv::MonitorWindow shown(rv::MonitorOptions{});
        shown.resize(1100, 620);
        shown.show();
        start = Clock::now();
        if (!shown.openPastRun(QString::fromStdString(path)))
            return 1;
        shown.redraw();
        window.push_back(millisSince(start));
    }
    const long anonymous = rv::bench::AnonymousResidentKiB().value_or(0);

    rv::bench::PrintResult("past_run_rows", static_cast<double>(rows), "rows");
    rv::bench::PrintResult("past_run_raw_read_ms", median(raw), "ms", "peer: read the bytes, count the lines");
    rv::bench::PrintResult("past_run_reader_ms", median(reader), "ms", "trend/log_reader: rows into trends");
    rv::bench::PrintResult("past_run_window_ms", median(window), "ms", "openPastRun and the first drawing");
    rv::bench::PrintResult("past_run_reader_ratio", median(reader) / median(raw), "x", "reader / raw read");
    rv::bench::PrintResult("past_run_bytes_per_row", static_cast<double>(trendBytes) / static_cast<double>(rows), "B",
                           "held by the trends once loaded");
    rv::bench::PrintResult("past_run_anonymous_resident", static_cast<double>(anonymous) / 1024.0, "MiB",
                           "whole process at the end");
    return 0;
}

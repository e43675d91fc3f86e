// The monitor's window polling rv7316e-sim on a pseudo-terminal through the
// shared Modbus master: what it charts, counts and logs is exactly what the
// simulated sensors held when they answered.

#include "monitor/monitor_window.h"
#include "monitor/trend_chart.h"
#include "reply/reply_decoder.h"
#include "trend/log_reader.h"
#include "event_wait.h"
#include "sim_process.h"
#include "window_run.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QTableWidget>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using rv::sim::ReplyEvent;
using rv::sim::ReplyFault;

constexpr int kWaitMs = 10000;

bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs)
{
    return rv::testing::PumpUntil(condition, timeoutMs);
}

// What one poll should have given: the moisture word, or none for a gap.
using Expected = std::vector<std::optional<std::uint16_t>>;

class MonitorSimTest : public ::testing::Test {
protected:
    // The names and thresholds kept for a port are a test's own: the next
    // simulator may get the pseudo-terminal number an earlier test's had.
    void SetUp() override { QSettings().clear(); }

    void startSim(std::vector<std::string> options)
    {
        const std::string log = dir.filePath(QStringLiteral("replies-%1.log").arg(logs.size() + 1)).toStdString();
        logs.push_back(log);
        options.insert(options.end(), {"--log", log});
        sims.emplace_back(std::make_unique<rv::testing::SimProcess>(options));
    }

    std::vector<ReplyEvent> replies() const
    {
        std::vector<ReplyEvent> all;
        for (const std::string& log : logs) {
            const auto events = rv::testing::ReadReplyLog(log);
            all.insert(all.end(), events.begin(), events.end());
        }
        return all;
    }

    std::unique_ptr<rv::MonitorWindow> makeWindow(const QString& port, const QString& addresses,
                                                  rv::MonitorOptions options = {})
    {
        options.port = port;
        options.addresses = addresses;
        options.intervalMs = 50;
        options.csvPath = csvPath();
        // One attempt per poll, so each dropped reply is a missed poll.
        options.timeoutMs = 100;
        options.retries = 0;
        auto window = std::make_unique<rv::MonitorWindow>(options);
        window->resize(1000, 600);
        window->show();
        return window;
    }

    void runRounds(rv::MonitorWindow& window, std::uint8_t lastAddress, int rounds)
    {
        EXPECT_TRUE(rv::testing::RunRounds(window, lastAddress, rounds, kWaitMs));
    }

    QString csvPath() const { return dir.filePath(QStringLiteral("trend.csv")); }
    QStringList csvLines() const { return rv::testing::FileLines(csvPath()); }

    QTemporaryDir dir;
    std::vector<std::string> logs;
    std::vector<std::unique_ptr<rv::testing::SimProcess>> sims;
};

Expected expectedFor(const std::vector<ReplyEvent>& events, std::uint8_t address)
{
    Expected expected;
    for (const ReplyEvent& event : events)
        if (event.station == address)
            expected.push_back(event.fault == ReplyFault::None ? std::optional(event.held[0]) : std::nullopt);
    return expected;
}

Expected recordedFor(const rv::SensorTrend& trend)
{
    Expected recorded;
    trend.history().forEach(0, trend.history().size(), [&](const rv::TrendSample& sample) {
        recorded.push_back(sample.gap ? std::nullopt
                                      : std::optional(static_cast<std::uint16_t>(sample.value)));
    });
    return recorded;
}

// The chart's stretches as percent values: the expected readings split at
// every gap.
std::vector<std::vector<double>> stretchesOf(const Expected& expected)
{
    std::vector<std::vector<double>> stretches(1);
    for (const auto& word : expected) {
        if (word)
            stretches.back().push_back(*word / 100.0);
        else if (!stretches.back().empty())
            stretches.emplace_back();
    }
    if (stretches.back().empty())
        stretches.pop_back();
    return stretches;
}

std::vector<std::vector<double>> drawnValues(const rv::TrendChartView& chart, std::size_t sensor)
{
    std::vector<std::vector<double>> values;
    for (const auto& line : chart.drawnLines(sensor)) {
        auto& stretch = values.emplace_back();
        for (QPointF point : line)
            stretch.push_back(point.y());
    }
    return values;
}

// Each CSV row against the reply the simulator made for it, in order.
void expectRowsMatch(const QStringList& rows, const std::vector<ReplyEvent>& events)
{
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(events.size()));
    for (std::size_t i = 0; i < events.size(); ++i) {
        const QStringList fields = rows[static_cast<qsizetype>(i)].split(u',');
        ASSERT_GE(fields.size(), 13) << rows[static_cast<qsizetype>(i)].toStdString();
        const ReplyEvent& event = events[i];
        EXPECT_EQ(fields[1].toInt(), event.station) << "row " << i;
        if (event.fault != ReplyFault::None) {
            EXPECT_EQ(fields[2], QStringLiteral("no-reply")) << "row " << i;
            continue;
        }
        EXPECT_EQ(fields[2], QStringLiteral("reply")) << "row " << i;
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(fields[3 + t].toStdString(), *rv::RegisterValueText(t, event.held[static_cast<std::size_t>(t)]))
                << "row " << i << " register " << t;
    }
}

TEST_F(MonitorSimTest, ChartCountsAndLogAreWhatTheSensorsHeld)
{
    startSim({"--sensors", "3", "--drift", "--drop", "15", "--seed", "3"});
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1-3"));
    runRounds(*window, 3, 15);
    ASSERT_TRUE(waitFor([&] { return replies().size() >= 45; }));
    const std::vector<ReplyEvent> events = replies();
    ASSERT_EQ(events.size(), 45u);

    bool sawGap = false;
    for (std::uint8_t address = 1; address <= 3; ++address) {
        const Expected expected = expectedFor(events, address);
        ASSERT_EQ(expected.size(), 15u) << "address " << int{address};
        sawGap = sawGap || std::ranges::any_of(expected, [](auto w) { return !w.has_value(); });
        const rv::SensorTrend* trend = window->trend(address);
        ASSERT_NE(trend, nullptr);
        EXPECT_EQ(recordedFor(*trend), expected) << "address " << int{address};
        EXPECT_EQ(drawnValues(*window->chart(), address - 1u), stretchesOf(expected)) << "address " << int{address};
        const auto replies = static_cast<std::size_t>(std::ranges::count_if(expected, [](auto w) { return w.has_value(); }));
        EXPECT_EQ(trend->statistics().replies(), replies);
        EXPECT_EQ(trend->statistics().timeouts(), 15u - replies);
    }
    EXPECT_TRUE(sawGap) << "the seed drops some replies";

    const QStringList lines = csvLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front().toStdString(), rv::master::PollCsvHeader());
    expectRowsMatch(lines.mid(1), events);
}

TEST_F(MonitorSimTest, StoppingAndStartingAgainAppendsToTheLog)
{
    startSim({"--sensors", "2", "--drift"});
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1,2"));
    runRounds(*window, 2, 4);
    runRounds(*window, 2, 3);
    ASSERT_TRUE(waitFor([&] { return replies().size() >= 14; }));
    const QStringList lines = csvLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front().toStdString(), rv::master::PollCsvHeader());
    EXPECT_EQ(lines.count(lines.front()), 1) << "one header";
    expectRowsMatch(lines.mid(1), replies());
    // The second run's chart starts over.
    EXPECT_EQ(window->trend(1)->history().size(), 3u);
}

// A log that fills up (here: a file size limit on this process) stops the
// logging with the reason in the status line and in a box that does not
// hold the window up; polling and the chart go on, and the file ends with a
// whole row.
TEST_F(MonitorSimTest, FailedLogWriteStopsTheLogNotThePolls)
{
    startSim({"--sensors", "2"});
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1-2"));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the limit a write fails with EFBIG instead of a SIGXFSZ.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto box = [&] { return window->findChild<QMessageBox*>(); };
    const bool started = window->beginRun();
    const bool failed = started && waitFor([&] { return box() != nullptr; });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    ASSERT_TRUE(started) << window->statusText().toStdString();
    ASSERT_TRUE(failed) << window->statusText().toStdString();
    const QString reason =
        QStringLiteral("记录文件 %1 写入失败：File too large，已停止记录，继续监测").arg(csvPath());
    EXPECT_TRUE(window->running());
    EXPECT_TRUE(window->statusText().endsWith(QStringLiteral("；") + reason)) << window->statusText().toStdString();
    EXPECT_FALSE(window->statusText().contains(QStringLiteral("记录到"))) << window->statusText().toStdString();
    EXPECT_EQ(box()->text(), reason);

    const std::size_t before = window->trend(2)->statistics().replies();
    EXPECT_TRUE(waitFor([&] { return window->trend(2)->statistics().replies() >= before + 3; }))
        << "polling goes on: " << window->statusText().toStdString();
    window->endRun();

    QFile file(csvPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_LE(text.size(), 1024);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(text.back(), '\n') << "a torn last row";
}

// A log removed during a run goes on in a new file at its path, with its
// header, and the status line says so.
TEST_F(MonitorSimTest, RemovedLogGoesOnAtItsPath)
{
    startSim({"--sensors", "1"});
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1"));
    ASSERT_TRUE(window->beginRun()) << window->statusText().toStdString();
    ASSERT_TRUE(waitFor([&] { return csvLines().size() >= 3; }));
    ASSERT_TRUE(QFile::remove(csvPath()));
    const std::size_t removedAt = window->trend(1)->history().size();
    ASSERT_TRUE(waitFor([&] { return csvLines().size() >= 3; }));
    EXPECT_TRUE(window->statusText().contains(QStringLiteral("记录文件已被移走、删除或替换，已在原路径继续记录")))
        << window->statusText().toStdString();
    window->endRun();
    const QStringList lines = csvLines();
    EXPECT_EQ(lines.front().toStdString(), rv::master::PollCsvHeader());
    EXPECT_EQ(lines.count(lines.front()), 1);
    EXPECT_EQ(static_cast<std::size_t>(lines.size() - 1), window->trend(1)->history().size() - removedAt)
        << "every poll after the removal is in the new file";
}

// A log whose last row a crash cut off: the status line says so, and the
// run's rows start on a line of their own, each read back.
TEST_F(MonitorSimTest, ALogWhoseLastRowWasCutGoesOnFromANewLine)
{
    const QByteArray cut = QByteArray::fromStdString(rv::master::PollCsvHeader()) +
                           "\n2024-05-01T12:03:07.250+00:00,1,reply,34.5";
    {
        QFile file(csvPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(cut);
    }
    startSim({"--sensors", "1"});
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1"));
    ASSERT_TRUE(window->beginRun()) << window->statusText().toStdString();
    EXPECT_TRUE(window->statusText().contains(QStringLiteral("记录到 %1（该文件原来的最后一行不完整，没有行尾，新记录另起一行）")
                                                  .arg(csvPath())))
        << window->statusText().toStdString();
    runRounds(*window, 1, 3);
    const rv::PastRunLog past = rv::ReadPastRunFile(csvPath().toStdString());
    EXPECT_EQ(past.polls, 3u);
    EXPECT_EQ(past.badRows, 1u) << "the cut row alone";
}

TEST_F(MonitorSimTest, LosingTheAdapterShowsAndPollingResumesWhenItReturns)
{
    const QString link = dir.filePath(QStringLiteral("adapter"));
    startSim({"--sensors", "2", "--drift", "--link", link.toStdString(), "--vanish-after", "6"});
    auto window = makeWindow(link, QStringLiteral("1-2"));
    ASSERT_TRUE(window->beginRun());
    ASSERT_TRUE(waitFor([&] { return window->statusText().contains(QStringLiteral("断开")); }))
        << window->statusText().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box for a lost port";
    EXPECT_TRUE(window->running());
    const rv::SensorHistory& first = window->trend(1)->history();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first.at(first.size() - 1).gap) << "the line breaks where the adapter went";
    EXPECT_EQ(window->trend(1)->statistics().replies(), 3u);

    const std::size_t before = window->trend(2)->statistics().replies();
    startSim({"--sensors", "2", "--drift", "--link", link.toStdString()});
    ASSERT_TRUE(waitFor([&] { return window->trend(2)->statistics().replies() >= before + 3; }))
        << window->statusText().toStdString();
    EXPECT_TRUE(window->statusText().contains(QStringLiteral("串口已恢复"))) << window->statusText().toStdString();
    window->endRun();
}

// The rows of one address, split into fields (no field of these holds a
// comma).
std::vector<QStringList> rowsOf(const QStringList& lines, int address)
{
    std::vector<QStringList> rows;
    for (const QString& line : lines.mid(1)) {
        QStringList fields = line.split(u',');
        if (fields.size() > 1 && fields[1].toInt() == address)
            rows.push_back(std::move(fields));
    }
    return rows;
}

// A name given on the command line and one typed into the table reach the
// legend and the log, and the next window on the same port starts with
// both, without being told again.
TEST_F(MonitorSimTest, NamesAreKeptForThePortAndLogged)
{
    startSim({"--sensors", "2", "--drift"});
    const QString port = QString::fromStdString(sims.back()->devicePath());
    rv::MonitorOptions given;
    given.names[1] = QStringLiteral("北区 30cm");
    auto window = makeWindow(port, QStringLiteral("1-2"), given);
    runRounds(*window, 2, 2);
    EXPECT_EQ(window->chart()->series().at(0).label, QStringLiteral("北区 30cm（1）"));
    EXPECT_EQ(window->chart()->series().at(1).label, QStringLiteral("地址 2"));
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->item(1, 1)->flags() & Qt::ItemIsEditable);
    table->item(1, 1)->setText(QStringLiteral("南区"));
    EXPECT_EQ(window->chart()->series().at(1).label, QStringLiteral("南区（2）"));
    window.reset();

    auto next = makeWindow(port, QStringLiteral("1-2"));
    runRounds(*next, 2, 2);
    ASSERT_TRUE(next->sensorSetting(1) && next->sensorSetting(2));
    EXPECT_EQ(next->sensorSetting(1)->name, QStringLiteral("北区 30cm"));
    EXPECT_EQ(next->sensorSetting(2)->name, QStringLiteral("南区"));
    auto* nextTable = next->findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    EXPECT_EQ(nextTable->item(1, 1)->text(), QStringLiteral("南区"));

    const QStringList lines = csvLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral(",detail,name")));
    const std::vector<QStringList> first = rowsOf(lines, 1);
    const std::vector<QStringList> second = rowsOf(lines, 2);
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(first[i].size(), 14) << first[i].join(u',').toStdString();
        EXPECT_EQ(first[i].back(), QStringLiteral("北区 30cm"));
        // Unnamed in the first run, named from the table on.
        EXPECT_EQ(second[i].back(), i < 2 ? QString() : QStringLiteral("南区")) << i;
    }
}

// A scripted moisture that dips below the dry threshold, hovers within the
// hysteresis, comes back 1 % above it and dips again: one alarm row when
// each alarm starts and one when it ends, the row coloured and the status
// line saying so while the last one lasts.
TEST_F(MonitorSimTest, DryAlarmStartsAndEndsOnceWithHysteresis)
{
    startSim({"--sensors", "1", "--script-moisture", "1=25,19.5,20.5,19.8,20.9,21,22,19"});
    rv::MonitorOptions given;
    given.dry = rv::ParseAddressPercents("20");
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1"), given);
    // The status line as the last poll left it, before the run stops.
    QString status;
    QObject::connect(&window->poller(), &rv::master::PollLoop::polled, window.get(),
                     [&] { status = window->statusText(); });
    runRounds(*window, 1, 8);

    std::vector<std::pair<QString, QString>> alarms;  // (event, moisture), in log order
    QStringList readings;
    for (const QStringList& row : rowsOf(csvLines(), 1)) {
        ASSERT_EQ(row.size(), 14) << row.join(u',').toStdString();
        if (row[2] == QStringLiteral("alarm"))
            alarms.emplace_back(row[12], row[3]);
        else
            readings << row[3];
    }
    EXPECT_EQ(readings, (QStringList{"25.00", "19.50", "20.50", "19.80", "20.90", "21.00", "22.00", "19.00"}));
    EXPECT_EQ(alarms, (std::vector<std::pair<QString, QString>>{
                          {"dry-start", "19.50"}, {"dry-end", "21.00"}, {"dry-start", "19.00"}}));
    EXPECT_TRUE(window->alarmActive(1, rv::AlarmKind::Dry));
    EXPECT_TRUE(status.contains(QStringLiteral("报警：地址 1 过干"))) << status.toStdString();
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    EXPECT_NE(table->item(0, 0)->background(), QBrush()) << "the row is coloured";
}

// A log of the run read back shows the same points, gaps included, and the
// same counts, read-only.
TEST_F(MonitorSimTest, PastRunShowsTheLiveRunsPoints)
{
    startSim({"--sensors", "3", "--drift", "--drop", "15", "--seed", "3"});
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1-3"));
    runRounds(*window, 3, 12);

    rv::MonitorWindow past(rv::MonitorOptions{});
    ASSERT_TRUE(past.openPastRun(csvPath())) << past.statusText().toStdString();
    EXPECT_TRUE(past.showingPastRun());
    EXPECT_FALSE(past.running());
    EXPECT_EQ(past.addresses(), (std::vector<std::uint8_t>{1, 2, 3}));
    for (std::uint8_t address = 1; address <= 3; ++address) {
        const rv::SensorHistory& live = window->trend(address)->history();
        const rv::SensorHistory& read = past.trend(address)->history();
        ASSERT_EQ(read.size(), live.size()) << int{address};
        for (std::size_t i = 0; i < live.size(); ++i)
            EXPECT_EQ(read.at(i), live.at(i)) << "address " << int{address} << " poll " << i;
        EXPECT_EQ(past.trend(address)->statistics().replies(), window->trend(address)->statistics().replies());
        EXPECT_EQ(past.trend(address)->statistics().timeouts(), window->trend(address)->statistics().timeouts());
    }
    auto* table = past.findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable) << "a past run is read-only";
    EXPECT_TRUE(past.statusText().contains(QStringLiteral("只读"))) << past.statusText().toStdString();
}

// Split by day, the rows go to the day's file, named after the log, with
// its own header; the path as typed stays unmade.
TEST_F(MonitorSimTest, DailyLogIsTheDaysFile)
{
    startSim({"--sensors", "1", "--drift"});
    rv::MonitorOptions given;
    given.rotateDaily = true;
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1"), given);
    const QDate day = QDate::currentDate();
    runRounds(*window, 1, 3);
    QString path = dir.filePath(QStringLiteral("trend-%1.csv").arg(day.toString(QStringLiteral("yyyy-MM-dd"))));
    if (!QFile::exists(path))  // the run began just before midnight
        path = dir.filePath(QStringLiteral("trend-%1.csv").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.front().toStdString(), rv::master::PollCsvHeader());
    EXPECT_FALSE(QFile::exists(csvPath()));
}

// A log with rows that cannot be read opens with the rest, and one line
// says how many were skipped and where the first was; a file that is no
// poll log opens nothing.
TEST_F(MonitorSimTest, PastRunWithBadRowsSaysSoOnce)
{
    QFile file(csvPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string row = "2024-05-01T12:03:07.250+00:00,1,reply,34.56,100,1.5000,-1.23,100.00,0.00,4000,750,1.0,,\n";
    file.write(QByteArray::fromStdString(rv::master::PollCsvHeader() + "\n" + row + "cut,short\n" + row + "x\n"));
    file.close();
    rv::MonitorWindow past(rv::MonitorOptions{});
    ASSERT_TRUE(past.openPastRun(csvPath()));
    EXPECT_EQ(past.trend(1)->history().size(), 2u);
    EXPECT_TRUE(past.statusText().endsWith(QStringLiteral("；2 行无法读取，已跳过（第一处在第 3 行）")))
        << past.statusText().toStdString();

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("root:x:0:0:root:/root:/bin/sh\n");
    file.close();
    rv::MonitorWindow refused(rv::MonitorOptions{});
    EXPECT_FALSE(refused.openPastRun(csvPath()));
    EXPECT_FALSE(refused.showingPastRun());
    EXPECT_TRUE(refused.statusText().startsWith(QStringLiteral("无法打开记录"))) << refused.statusText().toStdString();
}

// The same rounds through a gateway of each kind: a dropped reply is a gap
// over transparent TCP (silence) and over Modbus TCP (the gateway's 0B).
class MonitorGatewayTest : public MonitorSimTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(MonitorGatewayTest, RoundsAreWhatTheSensorsHeld)
{
    startSim({GetParam(), "0", "--sensors", "2", "--drift", "--drop", "20", "--seed", "3"});
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1-2"));
    runRounds(*window, 2, 10);
    ASSERT_TRUE(waitFor([&] { return replies().size() >= 20; }));
    const std::vector<ReplyEvent> events = replies();
    ASSERT_EQ(events.size(), 20u);
    bool sawGap = false;
    for (std::uint8_t address = 1; address <= 2; ++address) {
        const Expected expected = expectedFor(events, address);
        sawGap = sawGap || std::ranges::any_of(expected, [](auto w) { return !w.has_value(); });
        EXPECT_EQ(recordedFor(*window->trend(address)), expected) << "address " << int{address};
    }
    EXPECT_TRUE(sawGap) << "the seed drops some replies";
    const QStringList lines = csvLines();
    ASSERT_FALSE(lines.isEmpty());
    expectRowsMatch(lines.mid(1), events);
}

// The window writes to this process's standard error: to a file while
// this lives.
class StandardErrorFile {
public:
    explicit StandardErrorFile(const QString& path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StandardErrorFile()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    StandardErrorFile(const StandardErrorFile&) = delete;
    StandardErrorFile& operator=(const StandardErrorFile&) = delete;

private:
    int m_saved = -1;
};

// A gateway flooding the line: no request can go out. The status line says
// so while it lasts, standard error once, and every poll is a no-reply row.
TEST_F(MonitorSimTest, LineNeverSilentIsShownAndSaidOnce)
{
    startSim({"--tcp-listen", "0", "--flood"});
    const std::string url = sims.back()->devicePath();
    auto window = makeWindow(QString::fromStdString(url), QStringLiteral("1"));
    std::optional<StandardErrorFile> errors(std::in_place, dir.filePath(QStringLiteral("stderr.txt")));
    ASSERT_TRUE(window->beginRun());
    const bool shown = waitFor([&] { return window->statusText().contains(QStringLiteral("线路从不静默")); });
    const bool polled = waitFor([&] { return csvLines().size() >= 4; });
    window->endRun();
    errors.reset();
    EXPECT_TRUE(shown) << window->statusText().toStdString();
    ASSERT_TRUE(polled);
    const QStringList said = rv::testing::FileLines(dir.filePath(QStringLiteral("stderr.txt")));
    const QString notice = QString::fromStdString("rv7316e-monitor: " + url +
                                                  ": the line was never silent for 3.5 characters, so no request "
                                                  "went out; polls fail as no-reply until it is");
    EXPECT_EQ(said.count(notice), 1) << said.join(u'\n').toStdString();
    // A flooding simulator that a loaded machine holds back may leave a
    // pause now and then: a poll in it has the sensor's true reading.
    const QStringList rows = csvLines().mid(1);
    for (const QString& row : rows) {
        const bool neverSilent =
            row.contains(QStringLiteral(",no-reply,")) && row.contains(QStringLiteral("the line was never silent"));
        EXPECT_TRUE(neverSilent || row.contains(QStringLiteral(",reply,34.56,100,1.5000,-1.23,"))) << row.toStdString();
    }
}

// --trace: the bytes of every exchange on standard error.
TEST_F(MonitorSimTest, TracePrintsEachRequestAndReply)
{
    startSim({});
    rv::MonitorOptions options;
    options.trace = true;
    auto window = makeWindow(QString::fromStdString(sims.back()->devicePath()), QStringLiteral("1"), options);
    std::optional<StandardErrorFile> errors(std::in_place, dir.filePath(QStringLiteral("trace.txt")));
    runRounds(*window, 1, 2);
    errors.reset();
    const QStringList said = rv::testing::FileLines(dir.filePath(QStringLiteral("trace.txt")));
    EXPECT_EQ(said.filter(QStringLiteral(" tx 01 03 00 00 00 08 44 0C")).size(), 2) << said.join(u'\n').toStdString();
    EXPECT_EQ(said.filter(QStringLiteral(" rx 01 03 10 ")).size(), 2) << said.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Gateways, MonitorGatewayTest, ::testing::Values("--tcp-listen", "--mbtcp-listen"),
                         [](const auto& row) {
                             return std::string(row.param == "--tcp-listen" ? "RtuOverTcp" : "ModbusTcp");
                         });

}  // namespace

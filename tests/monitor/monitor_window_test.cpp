/*
 * Drives a real monitor window through its own widgets and compares what the chart, the statistics
 * table, the status line and the log files then show. The fixture builds a new window for each
 * test on a port that cannot open, so readings arrive through recordPoll(), with times and raw
 * words chosen by the test. A run has to be started before polls are handed in, and redraw() comes
 * before the chart's lines or frame are read. Sensor thresholds go through settings that outlive a
 * window, which the last test uses to check that a second window finds them again.
 */
#include "master/daily_log_path.h"
#include "master/poll_log.h"
#include "monitor/monitor_window.h"
#include "monitor/trend_chart.h"
#include "event_wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Lines = std::vector<std::vector<QPointF>>;

// The test framework makes a new object for each test, so no run, trend or axis choice carries
// over. Stored thresholds do carry over within the process, because every window here names the
// same port.
class MonitorWindowTest : public ::testing::Test {
protected:
    // The window is sized and shown before a test body runs, because the chart's column count and
    // plot area, which some tests use, depend on a laid-out widget.
    MonitorWindowTest()
    {
        window.resize(1000, 600);
        window.show();
    }

    // Finds a widget by its object name. A function that returns a value cannot use ASSERT, so a
    // wrong name is reported here and null is returned; callers use the pointer at once, and the
    // printed name tells which one was missing.
    template <typename Control>
    Control* control(const char* name)
    {
        auto* found = window.findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Goes through the address field and the start button, so the window's own parsing and checks
    // run too. The ASSERT leaves this helper and not the calling test, which carries on after a
    // refused start; the status text in the message gives the reason.
    void startRun(const QString& addresses)
    {
        control<QLineEdit>("txtAddresses")->setText(addresses);
        control<QPushButton>("cmdStart")->click();
        ASSERT_TRUE(window.running()) << window.statusText().toStdString();
    }

    // A cell that has no item reads as an empty string, so an expected "" does not tell an empty
    // item from a missing one.
    QString cell(int row, int column)
    {
        const QTableWidgetItem* item = control<QTableWidget>("tblStatistics")->item(row, column);
        return item ? item->text() : QString();
    }

    // A port that never opens: only the polls a test hands in reach the
    // window, and no real port is touched.
    static rv::MonitorOptions missingPort()
    {
        rv::MonitorOptions options;
        options.port = QStringLiteral("/nonexistent/rv7316e-monitor-test");
        return options;
    }

    rv::MonitorWindow window{missingPort()};
    // Read once per test, so the times handed in and the times expected are built from the same
    // number.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
};

// The point the chart should draw for a raw word in hundredths of a percent: 3456 becomes 34.56.
// The word is taken as unsigned here, so it suits readings of zero and above; 0xFFF0 would give
// 655.20.
QPointF point(std::int64_t timeMs, std::uint16_t word)
{
    return {static_cast<qreal>(timeMs), word / 100.0};
}

// Thirty polls of three sensors span under two seconds, few enough that each reading must appear
// as its own point, with nothing merged or left out.
TEST_F(MonitorWindowTest, EachSensorsLineIsExactlyItsReadings)
{
    startRun(QStringLiteral("1-3"));
    std::array<std::vector<QPointF>, 3> expected;
    for (int poll = 0; poll < 30; ++poll)
        for (std::uint8_t address = 1; address <= 3; ++address) {
            // Adding the address gives the three sensors different times within a round, so a
            // point filed under the wrong sensor shows up in x as well as in y.
            const std::int64_t t = now + poll * 50 + address;
            // Address 2 at poll 3 gives 2021, drawn as 20.21. The sensors' ranges (1000 to 1203,
            // 2000 to 2203, 3000 to 3203) do not overlap.
            const auto word = static_cast<std::uint16_t>(1000 * address + poll * 7);
            window.recordPoll(address, t, rv::PollOutcome::Reading, word);
            expected[address - 1].push_back(point(t, word));
        }
    window.redraw();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(window.chart()->drawnLines(i), Lines{expected[i]}) << "address " << i + 1;
}

// A timeout and an error each break the line and add no point. The two failures in a row make a
// single gap: the result is two lines of two points, with no empty line between them.
TEST_F(MonitorWindowTest, ASensorThatStopsAnsweringLeavesAGap)
{
    startRun(QStringLiteral("5"));
    window.recordPoll(5, now, rv::PollOutcome::Reading, 3456);
    window.recordPoll(5, now + 1000, rv::PollOutcome::Reading, 3463);
    window.recordPoll(5, now + 2000, rv::PollOutcome::Timeout);
    window.recordPoll(5, now + 3000, rv::PollOutcome::Error);
    window.recordPoll(5, now + 4000, rv::PollOutcome::Reading, 3470);
    window.recordPoll(5, now + 5000, rv::PollOutcome::Reading, 3477);
    window.redraw();
    EXPECT_EQ(window.chart()->drawnLines(0),
              (Lines{{point(now, 3456), point(now + 1000, 3463)}, {point(now + 4000, 3470), point(now + 5000, 3477)}}));
}

// The mean covers the three replies: (34.56 + 30.00 - 0.16) / 3 = 21.4667, shown as 21.47. The
// current value is the latest reading, which here is the minimum too.
TEST_F(MonitorWindowTest, StatisticsBesideTheChart)
{
    startRun(QStringLiteral("1,2"));
    window.recordPoll(1, now, rv::PollOutcome::Reading, 3456);
    window.recordPoll(1, now + 1000, rv::PollOutcome::Reading, 3000);
    // Words are signed 16-bit values: 0xFFF0 is -16, so -0.16 %.
    window.recordPoll(1, now + 2000, rv::PollOutcome::Reading, 0xFFF0);
    window.recordPoll(2, now, rv::PollOutcome::Timeout);
    // Address, name, current, min, max, mean, replies, timeouts, errors.
    const QStringList first{"1", "", "-0.16", "-0.16", "34.56", "21.47", "3", "0", "0"};
    // A sensor that has not replied yet has no minimum, maximum or mean, so those cells hold a
    // dash and not a zero, which would read as a measurement.
    const QStringList second{"2", "", "无应答", "—", "—", "—", "0", "1", "0"};
    for (int column = 0; column < 9; ++column) {
        EXPECT_EQ(cell(0, column), first[column]) << column;
        EXPECT_EQ(cell(1, column), second[column]) << column;
    }
}

// Counts the layout requests an object is sent.
class LayoutRequests final : public QObject {
public:
    int count = 0;

protected:
    // Returning false lets the event go on to the watched widget, so counting does not change how
    // the window lays itself out.
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::LayoutRequest ? 1 : 0;
        return false;
    }
};

TEST_F(MonitorWindowTest, AReadingLaysNothingOutWhileTheTableFollowsItsRows)
{
    startRun(QStringLiteral("1"));
    auto* table = control<QTableWidget>("tblStatistics");
    // Starting the run posts layout requests of its own. They are delivered here, before the
    // filter is installed, so that they are not counted against the readings.
    QCoreApplication::processEvents();
    const int oneRow = table->sizeHint().height();
    // The table's cells change at every reading; its size does not.
    LayoutRequests requests;
    // A widget whose size hint changes has the request sent to the parent that lays it out, so the
    // filter watches the parent and not the table.
    table->parentWidget()->installEventFilter(&requests);
    for (int k = 0; k < 5; ++k) {
        window.recordPoll(1, now + k * 1000, rv::PollOutcome::Reading, static_cast<std::uint16_t>(3000 + 7 * k));
        // Layout requests are posted, not sent at once; without this the count would stay at zero
        // whatever a reading did.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(requests.count, 0) << "a reading laid the window out again";
    // Column 6 holds the replies. Checking it shows that the readings did reach the table, since a
    // table that ignored them would also cause no layout.
    EXPECT_EQ(cell(0, 6), QStringLiteral("5"));

    window.endRun();
    startRun(QStringLiteral("1-3"));
    QCoreApplication::processEvents();
    // Three sensors are two rows more than the one measured before, hence two default row heights
    // on top of that hint.
    EXPECT_EQ(table->sizeHint().height(), oneRow + 2 * table->verticalHeader()->defaultSectionSize())
        << "the size hint follows the rows";
    const int width = table->sizeHint().width();
    table->setColumnWidth(1, table->columnWidth(1) + 40);
    EXPECT_EQ(table->sizeHint().width(), width + 40) << "and the columns";
}

// One bad entry refuses the whole list: address 1 is valid, yet no run starts for it. The start
// button stays enabled so the list can be corrected and tried again.
TEST_F(MonitorWindowTest, BadAddressListIsSaidAndNothingStarts)
{
    control<QLineEdit>("txtAddresses")->setText(QStringLiteral("1,0"));
    control<QPushButton>("cmdStart")->click();
    EXPECT_FALSE(window.running());
    EXPECT_EQ(window.statusText(), QStringLiteral("地址：地址 0 是广播地址，传感器不应答；请输入 1 到 250 之间的地址"));
    EXPECT_TRUE(control<QPushButton>("cmdStart")->isEnabled());
}

// A CSV log the window does not take: the reason in the status line,
// nothing starts (a FIFO does not hold the window up), and a file is left
// as it was.
struct LogRefusalRow {
    // Also becomes the end of the generated test's name, so it has to be unique in the table and
    // made of letters and digits.
    const char* name;
    enum class Target { File, Folder, Fifo, DanglingLink } target;
    // Null for the other targets, which have no text to write or compare.
    const char* contents;  // a File's text
    // When set, the test opens the same path as a log of its own before it presses start.
    bool heldByAnotherWriter;
    // UTF-8 text in which %1 stands for the log's path.
    const char* status;
};

// The test framework finds this by its name and argument type, and prints the row's name in
// messages where it would otherwise dump the struct's bytes.
void PrintTo(const LogRefusalRow& row, std::ostream* out)
{
    *out << row.name;
}

class LogRefusals : public MonitorWindowTest, public testing::WithParamInterface<LogRefusalRow> {};

TEST_P(LogRefusals, SaidAndNothingStarts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    const LogRefusalRow& row = GetParam();
    using Target = LogRefusalRow::Target;
    switch (row.target) {
    case Target::File: {
        // The file is closed as its block is left, so the text is on disk before another log or
        // the window opens the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.contents);
        break;
    }
    case Target::Folder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    case Target::Fifo:
        // Opening a FIFO for writing alone normally waits for a reader, and there is none here, so
        // a window that opened it that way would hang the test.
        ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        break;
    case Target::DanglingLink:
        // Opening such a link with permission to create makes the file it points to. That is why
        // the end of the test checks that missing.csv still does not exist.
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing.csv")), path));
        break;
    }
    // Another program's log (rv7316e-cli poll --csv, another monitor).
    rv::master::PollLog other;
    if (row.heldByAnotherWriter) {
        // The log lives until the end of the test, so it still holds the file when start is
        // pressed and when the contents are compared.
        ASSERT_TRUE(other.open(path.toStdString()).ok());
    }

    control<QLineEdit>("txtCsv")->setText(path);
    control<QPushButton>("cmdStart")->click();
    EXPECT_FALSE(window.running());
    EXPECT_EQ(window.statusText(), QString::fromUtf8(row.status).arg(path));
    EXPECT_TRUE(control<QPushButton>("cmdStart")->isEnabled());
    // Byte for byte the same: a refusal adds no header, no row and no line end, and does not
    // truncate the file.
    if (row.target == Target::File) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray(row.contents));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.csv")))) << "a link's target is not made";
}

// The table's rows keep a bare pointer into this string, so it has to outlive them; a temporary in
// its place would leave the pointer dangling. With a matching header, the other writer is the one
// reason left to refuse that row.
const std::string kHeaderLine = rv::master::PollCsvHeader() + "\n";
using Target = LogRefusalRow::Target;

INSTANTIATE_TEST_SUITE_P(
    Table, LogRefusals,
    testing::Values(
        LogRefusalRow{"OtherColumns", Target::File, "a,b,c\n1,2,3\n", false,
                      "记录文件 %1 的列与轮询记录的列不同，不追加"},
        LogRefusalRow{"AnotherWriter", Target::File, kHeaderLine.c_str(), true,
                      "记录文件 %1 正由另一个程序写入，不追加"},
        LogRefusalRow{"AFolder", Target::Folder, nullptr, false, "无法打开记录文件 %1：Is a directory"},
        LogRefusalRow{"AFifo", Target::Fifo, nullptr, false, "记录文件 %1 是命名管道，不是普通文件，不写入"},
        LogRefusalRow{"ADanglingLink", Target::DanglingLink, nullptr, false,
                      "记录文件 %1 是指向不存在文件的符号链接，不新建"}),
    [](const auto& row) { return std::string(row.param.name); });

// Two hours of polls at one a second: the chart shows the last ten minutes,
// or the whole run on request, with a bounded number of points either way.
TEST_F(MonitorWindowTest, RecentTenMinutesOrTheWholeRun)
{
    startRun(QStringLiteral("1"));
    constexpr int kPolls = 2 * 3600;
    // Counted back so that the last of the 7200 polls falls exactly on now; the first is 7199
    // seconds earlier.
    const std::int64_t first = now - (kPolls - 1) * std::int64_t{1000};
    // Readings run from 30.00 to 30.49 apart from a single 99.99 at poll 100. That peak lies 7099
    // seconds before now, well outside the last ten minutes.
    for (int i = 0; i < kPolls; ++i)
        window.recordPoll(1, first + i * std::int64_t{1000}, rv::PollOutcome::Reading,
                          static_cast<std::uint16_t>(i == 100 ? 9999 : 3000 + i % 50));
    // Redraws first, so that a changed checkbox takes effect, then joins the lines so that the
    // limits below count points over the whole chart.
    const auto drawn = [&] {
        window.redraw();
        std::vector<QPointF> all;
        for (const auto& line : window.chart()->drawnLines(0))
            all.insert(all.end(), line.begin(), line.end());
        return all;
    };
    const std::vector<QPointF> recent = drawn();
    ASSERT_FALSE(recent.empty());
    // The left edge may be one poll interval older than ten minutes.
    EXPECT_GE(recent.front().x(), static_cast<qreal>(now - 10 * 60 * 1000 - 1000));
    EXPECT_LE(recent.size(), 600u);

    control<QCheckBox>("chkWholeRun")->setChecked(true);
    const std::vector<QPointF> whole = drawn();
    EXPECT_EQ(whole.front().x(), static_cast<qreal>(first));
    // Four points for each column is the limit however long the run is. Thinning that took every
    // n-th reading or an average could meet it and still lose the lone peak, which the next check
    // rules out.
    EXPECT_LE(whole.size(), window.chart()->columns() * 4);
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](QPointF p) { return p.y() == 99.99; }))
        << "the peak an hour ago survives";
}

// The live view's length and a fixed value axis, as --window and
// --y-range or the chart's menu set them.
TEST_F(MonitorWindowTest, ALiveWindowOfAnyLengthAndAFixedValueAxis)
{
    startRun(QStringLiteral("1"));
    // Three hours of polls, one a minute, are more than the two-hour view asked for, so its length
    // is not cut short by a lack of data.
    const std::int64_t first = now - 3 * 3'600'000;
    for (std::int64_t t = first; t <= now; t += 60'000)
        window.recordPoll(1, t, rv::PollOutcome::Reading, 3000);
    // The range is in hundredths of a percent, so 1000 to 4500 is 10 % to 45 %; the second value
    // is the view's length in milliseconds.
    window.chart()->setAxes({rv::ValueRange{1000, 4500}, 2 * 3'600'000});
    window.redraw();
    const rv::TrendFrame& frame = window.chart()->frame();
    EXPECT_EQ(frame.toMs - frame.fromMs, 2 * 3'600'000);
    EXPECT_EQ(frame.low, 1000);
    EXPECT_EQ(frame.high, 4500);
    // No range means an automatic axis, while the view keeps its two hours. The readings are flat
    // at 30.00 %, so a lower edge still at 10 % would show that the fixed range had stayed.
    window.chart()->setAxes({std::nullopt, 2 * 3'600'000});
    window.redraw();
    EXPECT_GT(window.chart()->frame().low, 1000) << "automatic again, around the line's 30 %";
    window.endRun();
}

// The chart's menu at a right click: a fixed range typed into its dialog,
// a bad one asked for again, then automatic once more.
TEST_F(MonitorWindowTest, TheAxesMenuFixesTheValueAxisAndFreesItAgain)
{
    startRun(QStringLiteral("1"));
    for (int i = 0; i < 10; ++i)
        window.recordPoll(1, now - (10 - i) * 1000, rv::PollOutcome::Reading, 3000);
    rv::TrendChartView& chart = *window.chart();
    // Sends the press and the release straight to the viewport, at the middle of the plot. The
    // events are handled before sendEvent returns, so the menu must open without a blocking loop
    // of its own, or the test would not get past this point.
    const auto rightClick = [&] {
        const QPoint at = chart.plotArea().center().toPoint();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The last button argument is the state after the event: the right button is down
            // after the press, and none is after the release.
            QMouseEvent event(type, at, chart.viewport()->mapToGlobal(at), Qt::RightButton,
                              type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(chart.viewport(), &event);
        }
        QMenu* menu = chart.findChild<QMenu*>();
        EXPECT_NE(menu, nullptr);
        return menu;
    };
    // Matches the start of the text, so whatever follows the words in the menu does not matter.
    // Gives null when no entry fits.
    const auto action = [](QMenu* menu, const QString& text) {
        for (QAction* one : menu->actions())
            if (one->text().startsWith(text))
                return one;
        return static_cast<QAction*>(nullptr);
    };
    // Waits for the dialog, types the text and accepts it. Events are processed afterwards so that
    // the chart can act on the answer, which for a bad range means asking again.
    const auto answer = [&](const QString& text) {
        QInputDialog* dialog = nullptr;
        EXPECT_TRUE(rv::testing::PumpUntil(
            [&] {
                // Just the visible dialogs count: one already answered can still be a child of the
                // chart until it is deleted, and typing into it would do nothing.
                for (QInputDialog* one : chart.findChildren<QInputDialog*>())
                    if (one->isVisible())
                        dialog = one;
                return dialog != nullptr;
            },
            5000));
        ASSERT_NE(dialog, nullptr);
        dialog->setTextValue(text);
        dialog->accept();
        QApplication::processEvents();
    };
    QMenu* menu = rightClick();
    ASSERT_NE(menu, nullptr);
    action(menu, QStringLiteral("固定纵轴"))->trigger();
    menu->close();
    // The lower end is above the upper one, so the range is refused. The next answer needs no new
    // right click, because the chart puts the question again itself.
    answer(QStringLiteral("60,0"));
    EXPECT_FALSE(chart.axes().fixed) << "a bad range is not taken";
    answer(QStringLiteral("0,60"));
    // Typed in percent, kept in hundredths: 60 becomes 6000.
    EXPECT_EQ(chart.axes().fixed, (rv::ValueRange{0, 6000}));
    window.redraw();
    EXPECT_EQ(chart.frame().high, 6000);

    menu = rightClick();
    ASSERT_NE(menu, nullptr);
    action(menu, QStringLiteral("自动纵轴"))->trigger();
    EXPECT_FALSE(chart.axes().fixed);
    window.endRun();
}

// A log written at +08:00 reads in +08:00 on any machine, its axis title
// says so, and the viewer's zone is a choice; the toolbar names the log
// and its addresses until a run starts, which polls the port set before.
TEST_F(MonitorWindowTest, APastRunReadsInTheOffsetItsRowsWereWrittenIn)
{
    const std::string row = ",reply,30.00,100,1.5000,-1.23,100.00,0.00,4000,750,12.3,,\n";
    // Two addresses at six o'clock and the first again at seven, so address 1 occurs twice in the
    // rows but has to appear once in the address field.
    const std::string text = rv::master::PollCsvHeader() + "\n" + "2024-05-01T06:00:00.000+08:00,1" + row +
                             "2024-05-01T06:00:00.000+08:00,2" + row + "2024-05-01T07:00:00.000+08:00,1" + row;
    // Remembered because showing a log puts the file's name in the port box, and the next start
    // has to bring this text back.
    const QString before = control<QComboBox>("cboPort")->currentText();
    // The rows come from the text, and the path serves as a label: its last part, field.csv, is
    // what the port box shows.
    ASSERT_TRUE(window.showPastRun(QStringLiteral("/data/north/field.csv"), rv::ReadPastRun(text)))
        << window.statusText().toStdString();
    const rv::TrendChartView& chart = *window.chart();
    // In UTC this is 22:00 on 30 April, so a chart that ignored the rows' offset would differ in
    // the date as well as the hour on a machine set to UTC.
    constexpr std::int64_t kSixAm = 1714514400000;  // 2024-05-01T06:00+08:00
    EXPECT_EQ(chart.clock().at(kSixAm).toString(QStringLiteral("yyyy-MM-dd HH:mm")), QStringLiteral("2024-05-01 06:00"));
    EXPECT_EQ(chart.clock().axisTitle(kSixAm, kSixAm + 3'600'000), QStringLiteral("时间 (UTC+08:00)"));
    EXPECT_EQ(control<QComboBox>("cboPort")->currentText(), QStringLiteral("field.csv"));
    EXPECT_EQ(control<QLineEdit>("txtAddresses")->text(), QStringLiteral("1,2"));

    window.chart()->useLogClock(false);
    EXPECT_EQ(chart.clock().at(kSixAm), QDateTime::fromMSecsSinceEpoch(kSixAm)) << "the viewer's own zone";
    EXPECT_FALSE(chart.clock().followsLog());

    // The run starts on the addresses taken from the log. The log's clock goes with its rows,
    // since live readings have no written offset to follow.
    control<QPushButton>("cmdStart")->click();
    EXPECT_EQ(control<QComboBox>("cboPort")->currentText(), before);
    EXPECT_FALSE(window.chart()->hasLogClock());
    window.endRun();
}

TEST_F(MonitorWindowTest, StartingAgainStartsANewChart)
{
    startRun(QStringLiteral("1"));
    window.recordPoll(1, now, rv::PollOutcome::Reading, 3456);
    control<QPushButton>("cmdStop")->click();
    EXPECT_FALSE(window.running());
    EXPECT_EQ(window.statusText(), QStringLiteral("已停止"));
    startRun(QStringLiteral("2"));
    window.redraw();
    EXPECT_EQ(window.trend(1), nullptr);
    EXPECT_EQ(window.chart()->drawnLines(0), Lines{});
}

// The file is read back as an image, so a file that exists but cannot be decoded fails. The width
// check rules out a tiny picture that would still load.
TEST_F(MonitorWindowTest, SavesTheChartAsPng)
{
    startRun(QStringLiteral("1"));
    window.recordPoll(1, now, rv::PollOutcome::Reading, 3456);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.png"));
    ASSERT_TRUE(window.saveChart(path));
    const QImage image(path);
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 300);
}

}  // namespace

namespace {

// Builds the full record, for tests that need what the short recordPoll() call does not carry,
// such as a row for the log. The word goes into register 0; the UTC offset keeps its default.
rv::master::PollRecord reading(std::uint8_t address, std::int64_t timeMs, std::uint16_t word)
{
    rv::master::PollRecord record;
    record.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(timeMs));
    record.address = address;
    record.outcome = rv::master::Outcome::Reply;
    record.registers = {{0, word, {}}};
    return record;
}

// Each day's file is checked as the first one is: a last row a crash cut
// off is said in the status line, and the new rows start on a line of their
// own.
TEST_F(MonitorWindowTest, ADaysLogWhoseLastRowWasCutGoesOnFromANewLine)
{
    QTemporaryDir dir;
    const std::string base = dir.filePath(QStringLiteral("trend.csv")).toStdString();
    const QDate today = QDate::currentDate();
    const std::string first =
        rv::master::DailyLogPath(base, std::chrono::year(today.year()) / today.month() / today.day());
    // Exactly 24 hours later, so handing it in during the same run makes the log move on to the
    // next day's file.
    const rv::master::PollRecord tomorrow = reading(1, now + 24 * 3600 * 1000, 3000);
    const std::string second = rv::master::DailyLogPath(base, rv::master::LocalDate(tomorrow.time, tomorrow.utcOffset));
    ASSERT_NE(first, second);
    // A whole header, then a row that stops inside its third column with no line end.
    const std::string cut = rv::master::PollCsvHeader() + "\n2024-05-01T12:03:07.250+00:00,1,rep";
    QFile file(QString::fromStdString(second));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cut.data(), static_cast<qint64>(cut.size()));
    // Closed before the run starts, so the cut row is on disk when the window inspects the file.
    file.close();

    control<QLineEdit>("txtCsv")->setText(QString::fromStdString(base));
    control<QCheckBox>("chkRotateDaily")->setChecked(true);
    startRun(QStringLiteral("1"));
    window.recordPoll(reading(1, now, 3000));
    window.recordPoll(tomorrow);
    const QString said = QStringLiteral("（该文件原来的最后一行不完整，没有行尾，新记录另起一行）");
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("记录到 ") + QString::fromStdString(second) + said))
        << window.statusText().toStdString();
    window.endRun();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string rows = file.readAll().toStdString();
    // The old bytes stay as they were, the broken row included, and one line end follows them.
    EXPECT_EQ(rows.substr(0, cut.size() + 1), cut + "\n");
    // One line end each for the header, the cut row and the new row.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows;
    QFile todays(QString::fromStdString(first));
    ASSERT_TRUE(todays.open(QIODevice::ReadOnly));
    EXPECT_EQ(todays.readAll().count('\n'), 2) << "today's file, whole, is left whole";
}

// A threshold typed into the table: a bad one is said and undone, a good
// one is kept for the port and address and raises its alarm at the next
// reading; an empty cell clears it and ends the alarm.
TEST_F(MonitorWindowTest, ThresholdTypedIntoTheTableIsCheckedKeptAndAlarms)
{
    startRun(QStringLiteral("1,2"));
    auto* table = control<QTableWidget>("tblStatistics");
    // The column after the nine statistics columns, 0 to 8. The header is checked first, so a
    // moved column fails here and not in a puzzling way further down.
    constexpr int kDry = 9;
    ASSERT_EQ(table->horizontalHeaderItem(kDry)->text(), QStringLiteral("过干 (%)"));
    // Changing the item's text reaches the window as an edit in the table would. The value is kept
    // in hundredths (1850) and written back with two decimals.
    table->item(0, kDry)->setText(QStringLiteral("18.5"));
    EXPECT_EQ(window.sensorSetting(1)->dry, 1850);
    EXPECT_EQ(cell(0, kDry), QStringLiteral("18.50"));
    table->item(0, kDry)->setText(QStringLiteral("wet"));
    EXPECT_EQ(window.sensorSetting(1)->dry, 1850);
    EXPECT_EQ(cell(0, kDry), QStringLiteral("18.50")) << "a bad value is undone";
    EXPECT_EQ(window.statusText(), QStringLiteral("地址 1：“wet”不是 0 到 100 之间、最多两位小数的水分值，未修改"));

    // 18.00 % is below the 18.50 % limit, so address 1 alarms. Address 2 has no limit at this
    // point and stays quiet.
    window.recordPoll(reading(1, now, 1800));
    EXPECT_TRUE(window.alarmActive(1, rv::AlarmKind::Dry));
    EXPECT_FALSE(window.alarmActive(2, rv::AlarmKind::Dry));
    EXPECT_TRUE(window.statusText().endsWith(QStringLiteral("；报警：地址 1 过干"))) << window.statusText().toStdString();
    table->item(0, kDry)->setText(QString());
    // The same word as before, so the alarm can end here just because the limit is gone.
    window.recordPoll(reading(1, now + 1000, 1800));
    EXPECT_FALSE(window.alarmActive(1, rv::AlarmKind::Dry));
    EXPECT_FALSE(window.statusText().contains(QStringLiteral("报警")));
    table->item(1, kDry)->setText(QStringLiteral("30"));
    EXPECT_EQ(window.sensorSetting(2)->dry, 3000) << window.statusText().toStdString();
    window.endRun();

    // Same port and addresses, new window: what it knows of the limits has to come from the stored
    // settings. The limit of address 2 stays stored after this test.
    rv::MonitorWindow next{missingPort()};
    next.findChild<QLineEdit*>(QStringLiteral("txtAddresses"))->setText(QStringLiteral("1,2"));
    next.findChild<QPushButton*>(QStringLiteral("cmdStart"))->click();
    ASSERT_TRUE(next.running());
    // Checked before the arrows below, which need a setting to be present.
    ASSERT_TRUE(next.sensorSetting(1) && next.sensorSetting(2));
    // Clearing a limit is stored too; otherwise the 18.50 typed first would come back here.
    EXPECT_EQ(next.sensorSetting(1)->dry, std::nullopt);
    EXPECT_EQ(next.sensorSetting(2)->dry, 3000);
    next.endRun();
}

}  // namespace

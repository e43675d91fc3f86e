// The monitor's chart polling rv7316e-sim: what its pixels show against its
// legend, and reading it by the pointer (zoom, pan, readout), by synthetic
// mouse and wheel events.

#include "app/qt_translation.h"
#include "monitor/chart_export.h"
#include "monitor/file_dialog.h"
#include "monitor/monitor_window.h"
#include "monitor/trend_chart.h"
#include "event_wait.h"
#include "sim_process.h"
#include "window_run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeView>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The upper bound in milliseconds for a wait on the simulator or the event loop. Waits end as soon
// as their condition holds, so raising it slows down failing tests, not passing ones.
constexpr int kWaitMs = 10000;

// A test calls startSim, then makeWindow, then usually runRounds, and afterwards reads the stopped
// chart. The order matters: makeWindow takes the port from the running simulator, and the helpers
// below dereference the window.
class ChartSimTest : public ::testing::Test {
protected:
    void startSim(std::vector<std::string> options) { sim = std::make_unique<rv::testing::SimProcess>(options); }

    void makeWindow(const QString& addresses, QSize size = QSize(1000, 700))
    {
        // Short intervals keep the tests quick. With no retries a dropped reply shows up as a gap
        // in the history instead of being made good by a second request.
        rv::MonitorOptions options;
        options.port = QString::fromStdString(sim->devicePath());
        options.addresses = addresses;
        options.intervalMs = 50;
        options.timeoutMs = 100;
        options.retries = 0;
        window = std::make_unique<rv::MonitorWindow>(options);
        window->resize(size);
        window->show();
    }

    // The stopped chart keeps its picture.
    void runRounds(std::uint8_t lastAddress, int rounds)
    {
        // A failed assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(rv::testing::RunRounds(*window, lastAddress, rounds, kWaitMs));
        // Brings the frame and the drawn lines up to the last round before a test measures them;
        // the pending events then run, so that layout and painting are done too.
        window->redraw();
        QApplication::processEvents();
    }

    rv::TrendChartView& chart() { return *window->chart(); }
    // Mouse and wheel events go to the viewport, and their positions are in its coordinates, the
    // same ones plotArea() and the legend rectangles are used in. Key events go to the chart
    // itself.
    QWidget* viewport() { return chart().viewport(); }

    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt's buttons() is the state after the event, so on a release the button is named as the
        // cause but no longer counted as held. A plain move has no button and is a hover.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, pos, viewport()->mapToGlobal(pos), button, buttons, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }

    // Plays a whole gesture, with a stop halfway so that the chart sees movement before the end
    // point. The redraw at the end lets the caller read the new span from frame() straight away.
    void drag(QPointF from, QPointF to, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, from, button, modifiers);
        mouse(QEvent::MouseMove, (from + to) / 2, button, modifiers);
        mouse(QEvent::MouseMove, to, button, modifiers);
        mouse(QEvent::MouseButtonRelease, to, button, modifiers);
        window->redraw();
    }

    void wheel(QPointF pos, int delta)
    {
        // The delta is an angle in eighths of a degree: 120 is one notch of a common wheel, and
        // its sign gives the direction. The pixel delta stays empty, as with an ordinary mouse.
        QWheelEvent event(pos, viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
        window->redraw();
    }

    // A pixel's worth of time on the shown span.
    double msPerPixel() { return static_cast<double>(chart().frame().toMs - chart().frame().fromMs) / chart().plotArea().width(); }
    // The view x of a moment on the shown span.
    qreal xOf(std::int64_t timeMs)
    {
        const QRectF area = chart().plotArea();
        // With 800 ms shown on 400 pixels a pixel is worth 2 ms, so a moment 100 ms after fromMs
        // lies 50 pixels right of the plot's left edge. The result holds for the current frame
        // only: compute it again after a zoom or a pan.
        return area.left() + static_cast<qreal>(timeMs - chart().frame().fromMs) / msPerPixel();
    }

    // Declared before the window and so destroyed after it: the simulator's port outlives the
    // window that polls it.
    std::unique_ptr<rv::testing::SimProcess> sim;
    std::unique_ptr<rv::MonitorWindow> window;
};

bool near(QRgb a, QRgb b)
{
    // Allowed difference in each of red, green and blue, out of 255. It serves both to find a
    // line's colour in the picture and to decide whether two lines look alike, so a larger value
    // loosens the first check and tightens the second.
    constexpr int kTolerance = 6;
    return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// The colour most of a swatch's pixels have, the background left out.
QRgb swatchColour(const QImage& image, const QRectF& rect)
{
    std::map<QRgb, int> counts;
    // Cut to the image, so that no pixel outside it is read.
    const QRect pixels = rect.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            // Drops the top byte, which holds no colour, so that equal colours share one key in
            // the map.
            const QRgb colour = image.pixel(x, y) & 0xFFFFFF;
            // Near-white pixels are background or the pale edge of the line and would otherwise
            // outvote a thin stroke.
            if (qGray(colour) < 0xF0)
                ++counts[colour];
        }
    // Stays white when no pixel was dark enough. On equal counts the lower colour value wins,
    // since the map is ordered and the comparison below is strict.
    QRgb best = 0xFFFFFF;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            best = colour;
            most = count;
        }
    return best;
}

// How much of a drawn line, sampled every pixel along its points, shows
// colour at its core (within a pixel of where it runs): near 1 for a solid
// line, less for a dashed one, near 0 for a line drawn in another colour.
double shareInColour(const QImage& image, const std::vector<std::vector<QPointF>>& lines, QRgb colour,
                     const std::function<QPointF(QPointF)>& toPixels)
{
    int samples = 0;
    int inColour = 0;
    for (const auto& line : lines)
        for (std::size_t k = 1; k < line.size(); ++k) {
            const QPointF a = toPixels(line[k - 1]);
            const QPointF b = toPixels(line[k]);
            // One sample per whole pixel of width, and at least one, so that a steep segment still
            // counts. From x = 10 to x = 14.6 that is 4 samples, at 10, 11.15, 12.3 and 13.45; the
            // end point is left to the next segment, which starts there.
            const int steps = std::max(1, static_cast<int>(std::abs(b.x() - a.x())));
            for (int s = 0; s < steps; ++s) {
                const QPointF p = a + (b - a) * (static_cast<qreal>(s) / steps);
                ++samples;
                bool found = false;
                // Looks one pixel up and down as well, because rounding and smoothing can shift
                // the core of the line by a pixel.
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    found = near(image.pixel(static_cast<int>(p.x()), static_cast<int>(std::floor(p.y())) + dy), colour);
                inColour += found ? 1 : 0;
            }
        }
    // A line without segments gives 0 instead of a division by zero, and so fails a test that asks
    // for a minimum share.
    return samples == 0 ? 0 : static_cast<double>(inColour) / samples;
}

// A left click on a cell of the table, scrolled into view first.
void click(QTableWidget& table, int row, int column)
{
    table.scrollToItem(table.item(row, column));
    // Read after the scroll, which moves the cell: the rectangle is in viewport coordinates.
    const QPoint at = table.visualItemRect(table.item(row, column)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, table.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, table.viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &press);
    QApplication::sendEvent(table.viewport(), &release);
}

// 25 sensors: every line is drawn in its legend swatch's colour, and no
// two visible lines look alike (same colour and same dash), read from the
// rendered pixels. Sensor 7's line was once another colour than its swatch.
TEST_F(ChartSimTest, TwentyFiveLinesEachInItsSwatchsColourNoTwoAlike)
{
    startSim({"--sensors", "25", "--drift"});
    // The window is large so that the legend has room for 25 entries; the loop below asserts that
    // each swatch lies within the picture.
    makeWindow(QStringLiteral("1-25"), QSize(1400, 1000));
    runRounds(25, 12);
    const QImage image = viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF area = chart().plotArea();
    const rv::TrendFrame& frame = chart().frame();
    // Points are a time in milliseconds and a moisture in percent, while the frame's low and high
    // are in hundredths of a percent, hence the divisions by 100. Pixels count downwards, so the
    // height is taken off the bottom: with low 2000 and high 3000, 25 % gives (25 - 20) / 10 =
    // 0.5, the middle of the plot.
    const auto toPixels = [&](QPointF p) {
        return QPointF(area.left() + (p.x() - static_cast<qreal>(frame.fromMs)) / msPerPixel(),
                       area.bottom() - (p.y() - frame.low / 100.0) / ((frame.high - frame.low) / 100.0) * area.height());
    };
    // The colour alone does not tell two lines apart, as a solid and a dashed line may share it;
    // the share found in the picture stands for the dash.
    struct Look {
        QRgb colour;
        double share;
    };
    std::vector<Look> looks;
    for (std::size_t i = 0; i < 25; ++i) {
        ASSERT_TRUE(image.rect().contains(chart().legendSwatch(i).toAlignedRect())) << "entry " << i << " is shown";
        const QRgb colour = swatchColour(image, chart().legendSwatch(i));
        const double share = shareInColour(image, chart().drawnLines(i), colour, toPixels);
        // The bound is well below 1 because a dashed line has gaps and other lines may cross over
        // it.
        EXPECT_GT(share, 0.4) << "address " << i + 1 << ": the line is drawn in its swatch's colour "
                              << std::hex << colour;
        looks.push_back({colour, share});
    }
    for (std::size_t i = 0; i < looks.size(); ++i)
        for (std::size_t j = i + 1; j < looks.size(); ++j) {
            // Alike: the same colour and as much of the line drawn (a solid
            // line against a dashed one differs by a third and more).
            const bool alike = near(looks[i].colour, looks[j].colour) && std::abs(looks[i].share - looks[j].share) < 0.15;
            EXPECT_FALSE(alike) << "addresses " << i + 1 << " and " << j + 1 << " look alike";
        }
}

// A click on a legend entry, or on the sensor's row of the table, hides
// its line; another shows it again.
TEST_F(ChartSimTest, LegendEntryAndTableRowHideAndShowALine)
{
    startSim({"--sensors", "12", "--drift"});
    makeWindow(QStringLiteral("1-12"));
    runRounds(12, 10);
    ASSERT_FALSE(chart().drawnLines(6).empty());
    // Index 6 is the seventh sensor, address 7. The press and the release at the same spot make a
    // click and not a drag.
    mouse(QEvent::MouseButtonPress, chart().legendEntry(6).center(), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, chart().legendEntry(6).center(), Qt::LeftButton);
    EXPECT_FALSE(chart().series()[6].visible);
    EXPECT_TRUE(chart().drawnLines(6).empty());
    EXPECT_FALSE(chart().drawnLines(5).empty()) << "only that one";

    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    ASSERT_NE(table, nullptr);
    // Row 6 of the table belongs to the same series as legend entry 6. The line hidden through the
    // legend comes back through the table, so both must act on one shared visibility.
    click(*table, 6, 2);
    EXPECT_TRUE(chart().series()[6].visible);
    EXPECT_FALSE(chart().drawnLines(6).empty());

    // The name cell is edited by a double click; a click there hides nothing.
    click(*table, 6, 1);
    EXPECT_TRUE(chart().series()[6].visible);
}

// The wheel zooms around the pointer, a drag pans, a right-button drag
// zooms to its range, a double click goes back to the live view.
TEST_F(ChartSimTest, ZoomPanBandAndBackToLive)
{
    startSim({"--sensors", "3", "--drift"});
    makeWindow(QStringLiteral("1-3"));
    runRounds(3, 20);
    // Kept for the end of the test: the run has stopped, so the live view must come back to
    // exactly this span.
    const rv::ChartSpan whole{chart().frame().fromMs, chart().frame().toMs};
    ASSERT_FALSE(chart().chosenSpan());
    const QRectF area = chart().plotArea();
    const double pixel = msPerPixel();

    // The drag moves by one pixel each way, too little to count as a pan, so no span may be
    // chosen.
    drag(area.center(), area.center() + QPointF(1, 1), Qt::LeftButton);
    EXPECT_FALSE(chart().chosenSpan()) << "a click that wobbles a pixel stays live";

    // A quarter of the way across, not the middle, so that a zoom around the centre of the plot
    // would fail the check on the time under the pointer.
    const QPointF pointer(area.left() + area.width() / 4, area.center().y());
    const std::int64_t underPointer = chart().timeAt(pointer.x());
    wheel(pointer, 120);
    ASSERT_TRUE(chart().chosenSpan());
    // One notch keeps 0.8 of the span, and the notch back undoes it. The tolerances, in pixels'
    // worth of time, leave room for rounding.
    EXPECT_NEAR(static_cast<double>(chart().frame().toMs - chart().frame().fromMs),
                0.8 * static_cast<double>(whole.toMs - whole.fromMs), 2 * pixel);
    EXPECT_NEAR(static_cast<double>(chart().timeAt(pointer.x())), static_cast<double>(underPointer), pixel)
        << "the time under the pointer stays under it";
    wheel(pointer, -120);
    EXPECT_NEAR(static_cast<double>(chart().frame().fromMs), static_cast<double>(whole.fromMs), 2 * pixel);
    EXPECT_NEAR(static_cast<double>(chart().frame().toMs), static_cast<double>(whole.toMs), 2 * pixel);

    const rv::ChartSpan before{chart().frame().fromMs, chart().frame().toMs};
    drag(area.center(), area.center() + QPointF(100, 30), Qt::LeftButton);
    // Pulling the picture 100 pixels to the right shows earlier times, so the start goes down by
    // 100 pixels' worth. The value of a pixel was taken on the whole span, which the two wheel
    // steps have restored by now.
    EXPECT_NEAR(static_cast<double>(chart().frame().fromMs), static_cast<double>(before.fromMs) - 100 * pixel, pixel);
    EXPECT_EQ(chart().frame().toMs - chart().frame().fromMs, before.toMs - before.fromMs) << "a pan keeps the span";

    const qreal left = area.left() + area.width() * 0.3;
    const qreal right = area.left() + area.width() * 0.6;
    // Both times are read before the drag, since the zoom changes which time lies at which x.
    const std::int64_t leftTime = chart().timeAt(left);
    const std::int64_t rightTime = chart().timeAt(right);
    // Dragged from right to left on purpose: the chosen span must still run from the earlier time
    // to the later one.
    drag(QPointF(right, area.center().y()), QPointF(left, area.center().y()), Qt::RightButton);
    EXPECT_EQ(chart().chosenSpan(), (rv::ChartSpan{leftTime, rightTime}));
    EXPECT_EQ(chart().frame().fromMs, leftTime);
    EXPECT_EQ(chart().frame().toMs, rightTime);
    const std::int64_t shiftLeft = chart().timeAt(area.left() + 100);
    const std::int64_t shiftRight = chart().timeAt(area.right() - 100);
    drag(QPointF(area.left() + 100, area.center().y()), QPointF(area.right() - 100, area.center().y()), Qt::LeftButton,
         Qt::ShiftModifier);
    EXPECT_EQ(chart().chosenSpan(), (rv::ChartSpan{shiftLeft, shiftRight})) << "Shift with the left button too";

    mouse(QEvent::MouseButtonDblClick, area.center(), Qt::LeftButton);
    window->redraw();
    EXPECT_FALSE(chart().chosenSpan());
    EXPECT_EQ(chart().frame().fromMs, whole.fromMs);
    EXPECT_EQ(chart().frame().toMs, whole.toMs);
}

// The pointer over the plot: the time, then each visible sensor's label
// and its value there, or 无应答 where its poll got no reply.
TEST_F(ChartSimTest, ReadoutShowsTheTimeAndEachSensorsValueOrNoReply)
{
    // The fixed seed makes the dropped replies repeatable, so that the history holds both readings
    // and gaps to point at.
    startSim({"--sensors", "2", "--drift", "--drop", "30", "--seed", "5"});
    makeWindow(QStringLiteral("1,2"));
    runRounds(2, 24);
    const rv::SensorHistory& first = window->trend(1)->history();
    std::optional<std::size_t> reading;
    std::optional<std::size_t> gap;
    // The conditional picks which of the two optionals receives k, so each ends up with the last
    // index of its kind. The first and last polls are left out, and writing k + 1 < size() instead
    // of subtracting keeps an empty history from wrapping round.
    for (std::size_t k = 1; k + 1 < first.size(); ++k)
        (first.at(k).gap ? gap : reading) = k;
    ASSERT_TRUE(reading && gap) << "the seed drops some of address 1's replies";

    // Zoomed so far in that the polls lie many pixels apart.
    const auto readoutAt = [&](std::size_t k) {
        const std::int64_t t = first.at(k).timeMs;
        chart().chooseSpan({t - 400, t + 400});
        window->redraw();
        // The redraw above must come first: xOf works from the span now shown, and with the old
        // one the pointer would land on another poll.
        const QPointF pos(xOf(t), chart().plotArea().center().y());
        mouse(QEvent::MouseMove, pos);
        return chart().readoutText().split(u'\n');
    };
    const QStringList atReading = readoutAt(*reading);
    // One line for the time and one for each of the two visible sensors.
    ASSERT_EQ(atReading.size(), 3) << atReading.join(u'|').toStdString();
    EXPECT_EQ(atReading[0],
              QDateTime::fromMSecsSinceEpoch(first.at(*reading).timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(atReading[1], QStringLiteral("地址 1：%1 %").arg(first.at(*reading).value / 100.0, 0, 'f', 2));
    // Only the start is compared, because the second sensor's own poll near that time may be a
    // value or a gap.
    EXPECT_TRUE(atReading[2].startsWith(QStringLiteral("地址 2："))) << atReading[2].toStdString();

    const QStringList atGap = readoutAt(*gap);
    ASSERT_EQ(atGap.size(), 3);
    EXPECT_EQ(atGap[1], QStringLiteral("地址 1：无应答"));

    chart().setSeriesVisible(1, false);
    // The pointer has not moved since the last readout, so hiding a line must change the text
    // without a new mouse event.
    EXPECT_EQ(chart().readoutText().split(u'\n').size(), 2) << "a hidden line is left out";
    mouse(QEvent::MouseMove, QPointF(2, 2));
    EXPECT_TRUE(chart().readoutText().isEmpty()) << "off the plot, no readout";
}

// A picture at the size chosen, under a title line; an SVG as well; the
// status line says so, then goes back to what it said.
TEST_F(ChartSimTest, PicturesAtTheChosenSizeWithATitleAndTheStatusComesBack)
{
    startSim({"--sensors", "3", "--drift"});
    makeWindow(QStringLiteral("1-3"));
    // Started without runRounds, because the run must still be going when the picture is saved:
    // its status text is the one that has to come back.
    ASSERT_TRUE(window->beginRun());
    ASSERT_TRUE(rv::testing::PumpUntil([&] { return window->trend(3)->history().size() >= 5; }, kWaitMs));
    const QString running = window->statusText();
    ASSERT_TRUE(running.startsWith(QStringLiteral("正在监测"))) << running.toStdString();

    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("trend.png"));
    ASSERT_TRUE(window->saveChart(png, QSize(1200, 700)));
    // Read before any events are pumped, while the message about the saved file is still shown.
    // The wait at the end of the test lets it give way to the earlier text.
    EXPECT_EQ(window->statusText(), QStringLiteral("已保存：%1").arg(png));
    const QImage image(png);
    EXPECT_EQ(image.size(), QSize(1200, 700));
    // The title line: dark text in the band above the chart.
    int dark = 0;
    // Counts dark pixels in the top 30 rows; more than 100 means text, not a few stray dots.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 100) << "a title above the chart";

    const QString svg = dir.filePath(QStringLiteral("trend.svg"));
    ASSERT_TRUE(window->saveChart(svg, QSize(1000, 600)));
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("viewBox=\"0 0 1000 600\""))) << text.left(400).toStdString();
    // The expected text stops before the port's name, which depends on the simulator's device.
    EXPECT_TRUE(text.contains(QStringLiteral("<title>地址 1、地址 2、地址 3 · 串口 ")));

    EXPECT_TRUE(rv::testing::PumpUntil([&] { return window->statusText() == running; }, kWaitMs))
        << window->statusText().toStdString();
    window->endRun();
}

// Two markers on a scripted drying: A by a click with Ctrl, B by its key
// at the pointer; the box gives each line's values, change and rate in %
// per hour over the markers' span; Escape takes them away.
TEST_F(ChartSimTest, MarkersMeasureTheChangeAndTheRatePerHour)
{
    // Five scripted values for five rounds, so sample 0 is 30.00 % and sample 4 is 28.00 %. The
    // size check below guards those indices.
    startSim({"--sensors", "2", "--script-moisture", "1=30,29.5,29,28.5,28"});
    makeWindow(QStringLiteral("1-2"));
    runRounds(2, 5);
    const rv::SensorHistory& history = window->trend(1)->history();
    ASSERT_EQ(history.size(), 5u);
    const QRectF plot = chart().plotArea();
    const rv::TrendFrame& frame = chart().frame();
    // Takes the place of the fixture's function of the same name within this test and maps a time
    // to x in the same way.
    const auto xOf = [&](std::int64_t t) {
        return plot.left() + static_cast<qreal>(t - frame.fromMs) / static_cast<qreal>(frame.toMs - frame.fromMs) *
                                 plot.width();
    };
    const qreal y = plot.center().y();
    mouse(QEvent::MouseButtonPress, QPointF(xOf(history.at(0).timeMs), y), Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, QPointF(xOf(history.at(0).timeMs), y), Qt::LeftButton, Qt::ControlModifier);
    // The move comes before the key, since B is set at the pointer and the key event carries no
    // position.
    mouse(QEvent::MouseMove, QPointF(xOf(history.at(4).timeMs), y));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    QApplication::sendEvent(&chart(), &key);
    ASSERT_TRUE(chart().markers()[0] && chart().markers()[1]);
    // Taken from the markers and not from the samples: a marker is set through a pixel position,
    // so its time can differ slightly from the poll's.
    const std::int64_t spanMs = *chart().markers()[1] - *chart().markers()[0];
    ASSERT_GT(spanMs, 0);
    const QStringList lines = chart().markerText().split(u'\n');
    ASSERT_EQ(lines.size(), 3) << chart().markerText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("A "))) << lines[0].toStdString();
    // The change from 30.00 to 28.00 % over the span in hours. If the markers were 400 ms apart,
    // that would be -2 / (400 / 3,600,000) = -18000 % per hour.
    const double rate = -2.0 / (static_cast<double>(spanMs) / 3'600'000.0);
    EXPECT_EQ(lines[1], QStringLiteral("地址 1：30.00 → 28.00 %，Δ -2.00 %，%1 %/h").arg(QString::number(rate, 'f', 2)));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("地址 2："))) << lines[2].toStdString();

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&chart(), &escape);
    EXPECT_FALSE(chart().markers()[0] || chart().markers()[1]);
    EXPECT_TRUE(chart().markerText().isEmpty());
}

TEST(PictureTitle, NamesTheLinesThePortAndTheSpanWithItsDate)
{
    // The second series is hidden, so its name must be missing from the title.
    std::vector<rv::ChartSeries> series{{QStringLiteral("北区 30cm"), rv::SeriesStyleAt(0), true},
                                        {QStringLiteral("地址 2"), rv::SeriesStyleAt(1), false},
                                        {QStringLiteral("地址 3"), rv::SeriesStyleAt(2), true}};
    const QDateTime start(QDate(2026, 12, 31), QTime(23, 50, 0));
    const std::int64_t from = start.toMSecsSinceEpoch();
    // Five minutes after 23:50 is still the same day, so the end is a time alone. Twenty minutes
    // later the new year has begun, and the end needs its full date.
    EXPECT_EQ(rv::PictureTitle(series, QStringLiteral("串口 COM3"), {from, from + 5 * 60'000}),
              QStringLiteral("北区 30cm、地址 3 · 串口 COM3 · 2026-12-31 23:50:00 至 23:55:00"));
    EXPECT_EQ(rv::PictureTitle(series, QStringLiteral("串口 COM3"), {from, from + 20 * 60'000}),
              QStringLiteral("北区 30cm、地址 3 · 串口 COM3 · 2026-12-31 23:50:00 至 2027-01-01 00:10:00"));
}

// The visible span as CSV: every poll of the visible lines within it, gaps
// with an empty moisture, hidden lines left out.
TEST_F(ChartSimTest, VisibleSpanAsCsv)
{
    startSim({"--sensors", "2", "--drift", "--drop", "25", "--seed", "7"});
    makeWindow(QStringLiteral("1,2"));
    runRounds(2, 30);
    const rv::SensorHistory& first = window->trend(1)->history();
    const rv::SensorHistory& second = window->trend(2)->history();
    // Samples 4 to 24 with both ends included, which makes 21 polls of address 1.
    const rv::ChartSpan span{first.at(4).timeMs, first.at(24).timeMs};
    ASSERT_GE(span.toMs - span.fromMs, 1000) << "longer than the shortest span a chart shows";
    chart().chooseSpan(span);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("span.csv"));
    ASSERT_TRUE(window->saveChart(path));

    const QStringList lines = rv::testing::FileLines(path);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("time,address,label,moisture"));
    // The second sensor's polls within the same span. Searching from toMs + 1 counts a poll
    // exactly at the end, since lowerBound finds the first one not before the time given.
    const std::size_t inSecond = second.lowerBound(span.toMs + 1) - second.lowerBound(span.fromMs);
    ASSERT_EQ(static_cast<std::size_t>(lines.size()), 1 + 21 + inSecond);
    bool sawGap = false;
    // Follows address 1's rows through the history; rows of address 2 in between are passed over.
    // Ending at 25 shows that samples 4 to 24 all came, in order.
    std::size_t k = 4;
    for (const QString& line : lines.mid(1)) {
        const QStringList fields = line.split(u',');
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        EXPECT_EQ(fields[2], QStringLiteral("地址 %1").arg(fields[1]));
        if (fields[1] != QStringLiteral("1"))
            continue;
        const rv::TrendSample sample = first.at(k++);
        // Compared to the millisecond, so the time column must not round to seconds.
        EXPECT_EQ(QDateTime::fromString(fields[0], Qt::ISODateWithMs).toMSecsSinceEpoch(), sample.timeMs);
        EXPECT_EQ(fields[3], sample.gap ? QString() : QString::number(sample.value / 100.0, 'f', 2));
        sawGap = sawGap || sample.gap;
    }
    EXPECT_EQ(k, 25u);
    EXPECT_TRUE(sawGap) << "the seed drops some of address 1's replies";

    chart().setSeriesVisible(1, false);
    ASSERT_TRUE(window->saveChart(path));
    // The header and address 1's 21 rows; the second save replaces the first file instead of
    // adding to it.
    EXPECT_EQ(rv::testing::FileLines(path).size(), 1 + 21);
}

// 开始 after 停止 with the same sensors asks: go on with the chart and the
// counts (the lines broken at the pause), start a new one, or neither.
TEST_F(ChartSimTest, StartAfterStopAsksToContinueOrStartOver)
{
    startSim({"--sensors", "2", "--drift"});
    makeWindow(QStringLiteral("1,2"));
    runRounds(2, 5);
    const std::size_t before = window->trend(1)->history().size();
    auto* start = window->findChild<QPushButton*>(QStringLiteral("cmdStart"));
    ASSERT_NE(start, nullptr);
    // Presses start and answers the question by the text of a button. The click returns with the
    // box still open, so the question must not block: a box with its own event loop would hang the
    // test here.
    const auto answer = [&](const QString& button) {
        start->click();
        auto* box = window->findChild<QMessageBox*>(QStringLiteral("boxHowToBegin"));
        ASSERT_NE(box, nullptr) << "a question, not a silent start";
        EXPECT_FALSE(window->running()) << "nothing starts before the answer";
        for (QAbstractButton* each : box->buttons())
            if (each->text() == button) {
                each->click();
                // Stops at the button found, as the answer may close the box whose buttons the
                // loop walks over.
                break;
            }
        // Lets the events that the answer queued run before the caller looks at the window.
        QApplication::processEvents();
    };

    answer(QStringLiteral("取消"));
    EXPECT_FALSE(window->running());
    // Cancelling keeps the earlier samples as they were.
    EXPECT_EQ(window->trend(1)->history().size(), before);

    answer(QStringLiteral("继续"));
    ASSERT_TRUE(window->running());
    ASSERT_TRUE(rv::testing::PumpUntil([&] { return window->trend(2)->history().size() >= before + 4; }, kWaitMs));
    window->endRun();
    const rv::SensorHistory& history = window->trend(1)->history();
    // The index before, the old size, is the first place after the old samples, so this is the
    // entry that marks the pause.
    EXPECT_TRUE(history.at(before).gap) << "the line breaks at the pause";
    // No replies are dropped here, so the gap at the pause is the one entry that is not a reply.
    EXPECT_EQ(window->trend(1)->statistics().replies(), history.size() - 1) << "the counts go on";
    window->redraw();
    // The gap splits the line into two pieces, one from before the pause and one from after it.
    EXPECT_EQ(chart().drawnLines(0).size(), 2u);

    answer(QStringLiteral("新的监测"));
    ASSERT_TRUE(window->running());
    window->endRun();
    // The new run is ended at once, so it cannot have caught up with the old count.
    EXPECT_LT(window->trend(1)->history().size(), before) << "a new run starts empty";
}

// Three sensors: the table is as high as its three rows, the chart takes
// the rest.
TEST_F(ChartSimTest, TableAsHighAsItsRowsTheChartTakesTheRest)
{
    startSim({"--sensors", "3", "--drift"});
    makeWindow(QStringLiteral("1-3"), QSize(1100, 620));
    runRounds(3, 2);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    ASSERT_NE(table, nullptr);
    // The third and last row; if it fits in the viewport and ends within 3 pixels of its lower
    // edge, the table is neither cut off nor too high.
    const QRect lastRow = table->visualItemRect(table->item(2, 0));
    EXPECT_TRUE(table->viewport()->rect().contains(lastRow)) << "every row shown";
    EXPECT_LE(table->viewport()->height() - lastRow.bottom(), 3) << "and no more room than they take";
    EXPECT_GT(chart().height(), 2 * table->height());
}

// Qt's file dialog as the monitor opens it: every label, button and tip in
// Chinese, a folder's type and a file's date too.
TEST(FileDialog, SpeaksChinese)
{
    QTranslator* translator = rv::installQtChineseTranslation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "Qt's Chinese texts (qt6-translations-l10n)";
    QTemporaryDir dir;
    // A folder and a file are put there so that the list has a type and a date of each kind to
    // show.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("runs")));
    QFile picture(dir.filePath(QStringLiteral("old.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();

    const auto dialog = rv::MakeFileDialog(nullptr, QStringLiteral("保存图片"), dir.filePath(QStringLiteral("new.png")),
                                           QStringLiteral("PNG 图片 (*.png)"), QFileDialog::AcceptSave);
    dialog->setViewMode(QFileDialog::Detail);
    dialog->show();
    // Qt's own object name for the list in its detailed view.
    auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    QAbstractItemModel* model = details->model();
    // Asks for the root index on each call, because the model fills in the folder while events
    // run, and an index kept from before could be out of date.
    const auto rowOf = [&](const QString& name) -> std::optional<int> {
        const QModelIndex root = details->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == name)
                return row;
        return std::nullopt;
    };
    // Both entries must be there before the rows are dereferenced below.
    ASSERT_TRUE(rv::testing::PumpUntil([&] { return rowOf(QStringLiteral("runs")) && rowOf(QStringLiteral("old.png")); },
                                       kWaitMs));
    const QModelIndex root = details->rootIndex();
    // Column 2 is the type and column 3 the date of the last change.
    EXPECT_EQ(model->index(*rowOf(QStringLiteral("runs")), 2, root).data().toString(), QStringLiteral("文件夹"));
    EXPECT_EQ(model->index(*rowOf(QStringLiteral("old.png")), 2, root).data().toString(), QStringLiteral("png 文件"));
    EXPECT_EQ(model->index(*rowOf(QStringLiteral("old.png")), 3, root).data().toString(),
              QFileInfo(picture).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm")));

    // Latin words are English left over; a path or a filter's pattern is not one.
    const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    for (int column = 0; column < model->columnCount(root); ++column)
        texts << model->headerData(column, Qt::Horizontal).toString();
    for (const QString& text : texts)
        EXPECT_FALSE(english.match(text).hasMatch()) << text.toStdString();
    dialog->close();
    // Taken out of the application before it is deleted, so that later tests in the same process
    // run without it.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

}  // namespace

// The monitor's chart polling rv7316e-sim: what its pixels show against its
// legend, and reading it by the pointer (zoom, pan, readout), by synthetic
// mouse and wheel events.

#include "monitor/monitor_window.h"
#include "monitor/trend_chart.h"
#include "event_wait.h"
#include "sim_process.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QMouseEvent>
#include <QTableWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 10000;

class ChartSimTest : public ::testing::Test {
protected:
    void startSim(std::vector<std::string> options) { sim = std::make_unique<rv::testing::SimProcess>(options); }

    void makeWindow(const QString& addresses, QSize size = QSize(1000, 700))
    {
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

    // Runs until `rounds` rounds of every address are in, stopping from
    // inside the last poll; the stopped chart keeps its picture.
    void runRounds(std::uint8_t lastAddress, int rounds)
    {
        int seen = 0;
        const auto connection = QObject::connect(&window->poller(), &rv::master::PollLoop::polled, window.get(),
                                                 [&](const rv::master::PollRecord& record) {
                                                     if (record.address == lastAddress && ++seen == rounds)
                                                         window->endRun();
                                                 });
        ASSERT_TRUE(window->beginRun()) << window->statusText().toStdString();
        ASSERT_TRUE(rv::testing::PumpUntil([&] { return !window->running(); }, kWaitMs))
            << window->statusText().toStdString();
        QObject::disconnect(connection);
        window->redraw();
        QApplication::processEvents();
    }

    rv::TrendChartView& chart() { return *window->chart(); }
    QWidget* viewport() { return chart().viewport(); }

    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, pos, viewport()->mapToGlobal(pos), button, buttons, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }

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
        return area.left() + static_cast<qreal>(timeMs - chart().frame().fromMs) / msPerPixel();
    }

    std::unique_ptr<rv::testing::SimProcess> sim;
    std::unique_ptr<rv::MonitorWindow> window;
};

bool near(QRgb a, QRgb b)
{
    constexpr int kTolerance = 6;
    return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// The colour most of a swatch's pixels have, the background left out.
QRgb swatchColour(const QImage& image, const QRectF& rect)
{
    std::map<QRgb, int> counts;
    const QRect pixels = rect.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QRgb colour = image.pixel(x, y) & 0xFFFFFF;
            if (qGray(colour) < 0xF0)
                ++counts[colour];
        }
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
            const int steps = std::max(1, static_cast<int>(std::abs(b.x() - a.x())));
            for (int s = 0; s < steps; ++s) {
                const QPointF p = a + (b - a) * (static_cast<qreal>(s) / steps);
                ++samples;
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    found = near(image.pixel(static_cast<int>(p.x()), static_cast<int>(std::floor(p.y())) + dy), colour);
                inColour += found ? 1 : 0;
            }
        }
    return samples == 0 ? 0 : static_cast<double>(inColour) / samples;
}

// 25 sensors: every line is drawn in its legend swatch's colour, and no
// two visible lines look alike (same colour and same dash), read from the
// rendered pixels. Sensor 7's line was once another colour than its swatch.
TEST_F(ChartSimTest, TwentyFiveLinesEachInItsSwatchsColourNoTwoAlike)
{
    startSim({"--sensors", "25", "--drift"});
    makeWindow(QStringLiteral("1-25"), QSize(1400, 1000));
    runRounds(25, 12);
    const QImage image = viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF area = chart().plotArea();
    const rv::TrendFrame& frame = chart().frame();
    const auto toPixels = [&](QPointF p) {
        return QPointF(area.left() + (p.x() - static_cast<qreal>(frame.fromMs)) / msPerPixel(),
                       area.bottom() - (p.y() - frame.low / 100.0) / ((frame.high - frame.low) / 100.0) * area.height());
    };
    struct Look {
        QRgb colour;
        double share;
    };
    std::vector<Look> looks;
    for (std::size_t i = 0; i < 25; ++i) {
        ASSERT_TRUE(image.rect().contains(chart().legendSwatch(i).toAlignedRect())) << "entry " << i << " is shown";
        const QRgb colour = swatchColour(image, chart().legendSwatch(i));
        const double share = shareInColour(image, chart().drawnLines(i), colour, toPixels);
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
    mouse(QEvent::MouseButtonPress, chart().legendEntry(6).center(), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, chart().legendEntry(6).center(), Qt::LeftButton);
    EXPECT_FALSE(chart().series()[6].visible);
    EXPECT_TRUE(chart().drawnLines(6).empty());
    EXPECT_FALSE(chart().drawnLines(5).empty()) << "only that one";

    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tblStatistics"));
    ASSERT_NE(table, nullptr);
    table->scrollToItem(table->item(6, 0));
    const QRect row = table->visualItemRect(table->item(6, 1));
    QMouseEvent press(QEvent::MouseButtonPress, row.center(), table->viewport()->mapToGlobal(row.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, row.center(), table->viewport()->mapToGlobal(row.center()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &press);
    QApplication::sendEvent(table->viewport(), &release);
    EXPECT_TRUE(chart().series()[6].visible);
    EXPECT_FALSE(chart().drawnLines(6).empty());
}

// The wheel zooms around the pointer, a drag pans, a right-button drag
// zooms to its range, a double click goes back to the live view.
TEST_F(ChartSimTest, ZoomPanBandAndBackToLive)
{
    startSim({"--sensors", "3", "--drift"});
    makeWindow(QStringLiteral("1-3"));
    runRounds(3, 20);
    const rv::ChartSpan whole{chart().frame().fromMs, chart().frame().toMs};
    ASSERT_FALSE(chart().chosenSpan());
    const QRectF area = chart().plotArea();
    const double pixel = msPerPixel();

    const QPointF pointer(area.left() + area.width() / 4, area.center().y());
    const std::int64_t underPointer = chart().timeAt(pointer.x());
    wheel(pointer, 120);
    ASSERT_TRUE(chart().chosenSpan());
    EXPECT_NEAR(static_cast<double>(chart().frame().toMs - chart().frame().fromMs),
                0.8 * static_cast<double>(whole.toMs - whole.fromMs), 2 * pixel);
    EXPECT_NEAR(static_cast<double>(chart().timeAt(pointer.x())), static_cast<double>(underPointer), pixel)
        << "the time under the pointer stays under it";
    wheel(pointer, -120);
    EXPECT_NEAR(static_cast<double>(chart().frame().fromMs), static_cast<double>(whole.fromMs), 2 * pixel);
    EXPECT_NEAR(static_cast<double>(chart().frame().toMs), static_cast<double>(whole.toMs), 2 * pixel);

    const rv::ChartSpan before{chart().frame().fromMs, chart().frame().toMs};
    drag(area.center(), area.center() + QPointF(100, 30), Qt::LeftButton);
    EXPECT_NEAR(static_cast<double>(chart().frame().fromMs), static_cast<double>(before.fromMs) - 100 * pixel, pixel);
    EXPECT_EQ(chart().frame().toMs - chart().frame().fromMs, before.toMs - before.fromMs) << "a pan keeps the span";

    const qreal left = area.left() + area.width() * 0.3;
    const qreal right = area.left() + area.width() * 0.6;
    const std::int64_t leftTime = chart().timeAt(left);
    const std::int64_t rightTime = chart().timeAt(right);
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
    startSim({"--sensors", "2", "--drift", "--drop", "30", "--seed", "5"});
    makeWindow(QStringLiteral("1,2"));
    runRounds(2, 24);
    const rv::SensorHistory& first = window->trend(1)->history();
    std::optional<std::size_t> reading;
    std::optional<std::size_t> gap;
    for (std::size_t k = 1; k + 1 < first.size(); ++k)
        (first.at(k).gap ? gap : reading) = k;
    ASSERT_TRUE(reading && gap) << "the seed drops some of address 1's replies";

    // Zoomed so far in that the polls lie many pixels apart.
    const auto readoutAt = [&](std::size_t k) {
        const std::int64_t t = first.at(k).timeMs;
        chart().chooseSpan({t - 400, t + 400});
        window->redraw();
        const QPointF pos(xOf(t), chart().plotArea().center().y());
        mouse(QEvent::MouseMove, pos);
        return chart().readoutText().split(u'\n');
    };
    const QStringList atReading = readoutAt(*reading);
    ASSERT_EQ(atReading.size(), 3) << atReading.join(u'|').toStdString();
    EXPECT_EQ(atReading[0],
              QDateTime::fromMSecsSinceEpoch(first.at(*reading).timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(atReading[1], QStringLiteral("地址 1：%1 %").arg(first.at(*reading).value / 100.0, 0, 'f', 2));
    EXPECT_TRUE(atReading[2].startsWith(QStringLiteral("地址 2："))) << atReading[2].toStdString();

    const QStringList atGap = readoutAt(*gap);
    ASSERT_EQ(atGap.size(), 3);
    EXPECT_EQ(atGap[1], QStringLiteral("地址 1：无应答"));

    chart().setSeriesVisible(1, false);
    EXPECT_EQ(chart().readoutText().split(u'\n').size(), 2) << "a hidden line is left out";
    mouse(QEvent::MouseMove, QPointF(2, 2));
    EXPECT_TRUE(chart().readoutText().isEmpty()) << "off the plot, no readout";
}

}  // namespace

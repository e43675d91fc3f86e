/*
 * Drives a real monitor window through one change per case and compares two pictures of it pixel
 * by pixel: what the screen holds and a grab that renders the widgets again. Each case starts a
 * run of sensors 1-3 on a port path that names no device, feeds it a minute of made-up polls and
 * requires the pictures to agree before the change, so a later difference belongs to the change.
 * The live cases place their polls, markers and zoom as offsets from one clock value read by the
 * fixture.
 */
#include "master/poll_log.h"
#include "monitor/monitor_window.h"
#include "monitor/trend_chart.h"
#include "trend/log_reader.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The window repaints only what changed: a chart whose span moves, a row
// the reading reaches. What the screen shows after any change must be
// what painting the whole window afresh shows; a part left unpainted, or
// a picture kept from before, shows here as pixels that differ.
struct ScreenRow {
    const char* name;
    // Gets the fixture's now, so its times line up with the polls already drawn. It may return
    // with events still pending, as differing() settles the window before it looks.
    std::function<void(rv::MonitorWindow&, std::int64_t now)> change;
};

// GoogleTest finds this by argument type and prints the row's name in place of the struct's raw
// bytes.
void PrintTo(const ScreenRow& row, std::ostream* out)
{
    *out << row.name;
}

class ScreenPicture : public testing::TestWithParam<ScreenRow> {
protected:
    ScreenPicture()
    {
        window.resize(1000, 600);
        // differing() needs windowHandle(), which is null until showing the window has created its
        // native counterpart.
        window.show();
    }

    // Static, because it is called while the fixture's members are still being initialised.
    static rv::MonitorOptions missingPort()
    {
        rv::MonitorOptions options;
        options.port = QStringLiteral("/nonexistent/rv7316e-monitor-test");
        return options;
    }

    void settle()
    {
        // Handling one event can post another, as a resize leads to a layout and then a paint.
        // With a single pass the screen could lag behind and be counted as a difference.
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
    }

    // Pixels where the screen and a fresh paint of the window differ.
    long differing()
    {
        settle();
        // Reads pixels already shown and asks no widget to paint, so a stale area stays stale in
        // this picture.
        const QImage shown = window.windowHandle()->screen()->grabWindow(window.winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
        // grab() renders the whole widget tree, whatever was marked for repainting. It comes
        // second, so that this rendering cannot touch the picture it is compared with.
        const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // pixel() is only valid inside an image, and -1 cannot be taken for a count of differing
        // pixels.
        if (shown.size() != fresh.size())
            return -1;
        long count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                count += shown.pixel(x, y) != fresh.pixel(x, y) ? 1 : 0;
        return count;
    }

    rv::MonitorWindow window{missingPort()};
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
};

// Works the form as a user would. The fields are found by object name and findChild gives null
// when none matches, so renaming one in the window breaks this at run time, not at compile time.
void StartRun(rv::MonitorWindow& window, const QString& addresses)
{
    window.findChild<QLineEdit*>(QStringLiteral("txtAddresses"))->setText(addresses);
    window.findChild<QPushButton*>(QStringLiteral("cmdStart"))->click();
}

// Polls of sensors 1-3, a second apart, for a minute up to now.
void Polls(rv::MonitorWindow& window, std::int64_t now, int seconds = 60)
{
    // The polls run from now - 60 s to now - 1 s, leaving now itself free for a case's own
    // reading. Values form a sawtooth: sensor 2 at k = 60 gets 3000 + 80 + 13 * 4 = 3132.
    for (int k = seconds; k > 0; --k)
        for (std::uint8_t address = 1; address <= 3; ++address)
            window.recordPoll(address, now - k * 1000, rv::PollOutcome::Reading,
                              static_cast<std::uint16_t>(3000 + 40 * address + 13 * (k % 7)));
    window.redraw();
}

TEST_P(ScreenPicture, IsWhatAFreshPaintShows)
{
    StartRun(window, QStringLiteral("1-3"));
    ASSERT_TRUE(window.running()) << window.statusText().toStdString();
    Polls(window, now);
    ASSERT_EQ(differing(), 0) << "before the change";
    GetParam().change(window, now);
    EXPECT_EQ(differing(), 0);
    // Also reached by cases that ended the run themselves, so endRun() has to accept a window with
    // no run going.
    window.endRun();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ScreenPicture,
    testing::Values(
        ScreenRow{"AReadingAndTheLiveSpanMoving",
                  [](rv::MonitorWindow& window, std::int64_t now) {
                      // Polls() goes no higher than 3000 + 120 + 78 = 3198, so this reading stands
                      // well apart from the points already drawn.
                      window.recordPoll(2, now, rv::PollOutcome::Reading, 3999);
                      window.redraw();
                  }},
        ScreenRow{"MarkersSet",
                  [](rv::MonitorWindow& window, std::int64_t now) {
                      window.chart()->setMarker(0, now - 40'000);
                      window.chart()->setMarker(1, now - 20'000);
                  }},
        ScreenRow{"MarkersSetThenTakenAway",
                  [](rv::MonitorWindow& window, std::int64_t now) {
                      rv::TrendChartView& chart = *window.chart();
                      chart.setMarker(0, now - 40'000);
                      chart.setMarker(1, now - 20'000);
                      // Puts the markers on the screen first. Without these passes, setting and
                      // removing them could merge into one paint, and nothing would be left to
                      // erase.
                      for (int pass = 0; pass < 10; ++pass)
                          QCoreApplication::processEvents();
                      // Escape takes both away at once; no reading comes to
                      // draw the chart again.
                      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                      // Delivered straight to the chart, so the case does not depend on which
                      // widget has the keyboard focus.
                      QCoreApplication::sendEvent(&chart, &escape);
                  }},
        ScreenRow{"MarkersAsTheSpanMoves",
                  [](rv::MonitorWindow& window, std::int64_t now) {
                      window.chart()->setMarker(0, now - 40'000);
                      window.chart()->setMarker(1, now - 20'000);
                      window.recordPoll(1, now + 500, rv::PollOutcome::Reading, 3100);
                      window.redraw();
                  }},
        ScreenRow{"ASensorHidden",
                  [](rv::MonitorWindow& window, std::int64_t) { window.chart()->setSeriesVisible(1, false); }},
        ScreenRow{"AZoomAndBackToLive",
                  [](rv::MonitorWindow& window, std::int64_t now) {
                      window.chart()->chooseSpan({now - 30'000, now - 10'000});
                      // The zoomed picture has to be painted before the live one replaces it.
                      QCoreApplication::processEvents();
                      window.chart()->showLive();
                  }},
        ScreenRow{"AFixedValueAxis",
                  [](rv::MonitorWindow& window, std::int64_t) {
                      rv::ChartAxes axes = window.chart()->axes();
                      axes.fixed = rv::ValueRange{0, 10000};
                      window.chart()->setAxes(axes);
                  }},
        ScreenRow{"AResize", [](rv::MonitorWindow& window, std::int64_t) { window.resize(1180, 700); }},
        ScreenRow{"ANewRunOfMoreSensors",
                  [](rv::MonitorWindow& window, std::int64_t now) {
                      window.endRun();
                      StartRun(window, QStringLiteral("1-7"));
                      // Sensors 1-3 get five polls each, from now - 3 s to now + 1 s; sensors 4-7
                      // are listed without a reading from here.
                      Polls(window, now + 2000, 5);
                  }},
        ScreenRow{"TheFieldView",
                  [](rv::MonitorWindow& window, std::int64_t now) {
                      window.findChild<QCheckBox*>(QStringLiteral("chkFieldView"))->setChecked(true);
                      // Lets the field view appear first, so the reading has to update a view that
                      // is already painted.
                      QCoreApplication::processEvents();
                      window.recordPoll(3, now, rv::PollOutcome::Reading, 3777);
                      window.redraw();
                  }},
        ScreenRow{"APastRun",
                  [](rv::MonitorWindow& window, std::int64_t) {
                      window.endRun();
                      // The rest of a log row after the address, shared by both rows: the same
                      // 30.00 at 06:00 and at 06:30.
                      const std::string row = ",reply,30.00,100,1.5000,-1.23,100.00,0.00,4000,750,12.3,,\n";
                      const std::string text = rv::master::PollCsvHeader() + "\n" +
                                               "2024-05-01T06:00:00.000+08:00,1" + row +
                                               "2024-05-01T06:30:00.000+08:00,1" + row;
                      window.showPastRun(QStringLiteral("/data/north/field.csv"), rv::ReadPastRun(text));
                  }}),
    [](const testing::TestParamInfo<ScreenRow>& row) { return std::string(row.param.name); });

}  // namespace

// The monitor's window for a line of many sensors, offscreen, with the
// polls handed in: it fits a laptop's screen, its chart points at one
// sensor's alarm rather than stacking every band, and the field view holds
// each sensor's value and alarm.

#include "master/poll_record.h"
#include "monitor/field_view.h"
#include "monitor/monitor_texts.h"
#include "monitor/monitor_window.h"
#include "monitor/trend_chart.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr int kCurrent = 2;  // the table's column of current values

const QStringList kZones{QStringLiteral("北区第三试验田"), QStringLiteral("南区"), QStringLiteral("东坡果园"),
                         QStringLiteral("荫棚"),          QStringLiteral("温室"), QStringLiteral("西区苗圃"),
                         QStringLiteral("河滩"),          QStringLiteral("老茶园")};
const QStringList kDepths{QStringLiteral("15cm"), QStringLiteral("30cm"), QStringLiteral("60cm")};

// Sensor k (from 1) of a field: three depths to a zone, zones coming round
// again (numbered) past the eighth.
QString FieldName(int k)
{
    const int zone = (k - 1) / 3;
    QString name = kZones[zone % kZones.size()];
    if (zone >= kZones.size())
        name += QString::number(zone / kZones.size() + 1);
    return name + u' ' + kDepths[(k - 1) % 3];
}

rv::master::PollRecord Reading(std::uint8_t address, std::int64_t timeMs, std::uint16_t word)
{
    rv::master::PollRecord record;
    record.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(timeMs));
    record.address = address;
    record.outcome = rv::master::Outcome::Reply;
    record.registers = {{0, word, {}}};
    return record;
}

class FieldWindowTest : public ::testing::Test {
protected:
    // count named sensors, dry below 30 % and wet above 60 %, on a port
    // that never opens (only the polls handed in reach the window); each
    // test its own port, so no thresholds are kept from another.
    void makeWindow(int count)
    {
        rv::MonitorOptions options;
        options.port = QStringLiteral("/nonexistent/field-") +
                       QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        options.addresses = QStringLiteral("1-%1").arg(count);
        for (int k = 1; k <= count; ++k)
            options.names[static_cast<std::uint8_t>(k)] = FieldName(k);
        options.dry = rv::ParseAddressPercents("30");
        options.wet = rv::ParseAddressPercents("60");
        window = std::make_unique<rv::MonitorWindow>(options);
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(window->beginRun()) << window->statusText().toStdString();
        sensors = count;
    }

    // Two rounds, sensor k reading words[k-1] (hundredths of a percent).
    void poll(const std::function<std::uint16_t(int)>& word)
    {
        for (int round = 0; round < 2; ++round)
            for (int k = 1; k <= sensors; ++k)
                window->recordPoll(Reading(static_cast<std::uint8_t>(k), now + round * 1000 + k, word(k)));
        window->redraw();
        QApplication::processEvents();
    }

    template <typename Control>
    Control* control(const char* name)
    {
        auto* found = window->findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    rv::TrendChartView& chart() { return *window->chart(); }

    void TearDown() override
    {
        if (window)
            window->endRun();
    }

    std::unique_ptr<rv::MonitorWindow> window;
    int sensors = 0;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
};

// Sensor k's reading in the fields below: the first four dry (20 %), the
// last three wet (70 %), the rest between, 0.5 % apart.
std::uint16_t FieldWord(int k, int count)
{
    if (k <= 4)
        return 2000;
    if (k > count - 3)
        return 7000;
    return static_cast<std::uint16_t>(3500 + 50 * (k - 5));
}

class WindowForAField : public FieldWindowTest, public ::testing::WithParamInterface<int> {};

// However many sensors, and however many in alarm, the window fits a
// 1280 × 800 screen and every control is on it.
TEST_P(WindowForAField, FitsTheScreenWithEveryControlOnIt)
{
    const int count = GetParam();
    makeWindow(count);
    poll([count](int k) { return FieldWord(k, count); });
    ASSERT_TRUE(window->alarmActive(1, rv::AlarmKind::Dry));
    // The layout sets the window's least size, which a window manager is
    // told, once it has taken the new texts.
    const auto fits = [&] {
        QApplication::processEvents();
        EXPECT_LE(window->minimumSizeHint().width(), kScreenWidth);
        EXPECT_LE(window->minimumWidth(), kScreenWidth);
        EXPECT_LE(window->minimumSizeHint().height(), kScreenHeight);
        EXPECT_LE(window->minimumHeight(), kScreenHeight);
    };
    fits();
    EXPECT_TRUE(window->statusText().endsWith(QStringLiteral("；报警：4 个过干，3 个过湿")))
        << window->statusText().toStdString();
    const QString tooltip = window->findChild<QLabel*>(QStringLiteral("lblStatus"))->toolTip();
    EXPECT_TRUE(tooltip.contains(QStringLiteral("北区第三试验田 15cm（1） 过干"))) << tooltip.toStdString();
    EXPECT_TRUE(tooltip.contains(QStringLiteral("（%1） 过湿").arg(count))) << tooltip.toStdString();

    // However long a status (a log's path, a port's trouble), it never
    // widens the window.
    const QString running = window->statusText();
    window->showStatus(running + QStringLiteral("；") + QString(300, u'长'), true);
    fits();
    window->showStatus(running, true);

    for (const bool field : {false, true}) {
        control<QCheckBox>("chkFieldView")->setChecked(field);
        window->resize(kScreenWidth, kScreenHeight);
        QApplication::processEvents();
        EXPECT_EQ(window->width(), kScreenWidth);
        EXPECT_EQ(window->height(), kScreenHeight);
        const QRect inside = window->rect();
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                                 qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget);
            if (!control || !widget->isVisibleTo(window.get()) || widget->parentWidget()->inherits("QAbstractSpinBox"))
                continue;
            const QRect where(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
            EXPECT_TRUE(inside.contains(where)) << widget->objectName().toStdString() << " at "
                                                << where.x() << "," << where.y() << " " << where.width() << "×"
                                                << where.height() << (field ? " (field view)" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sensors, WindowForAField, ::testing::Values(24, 50),
                         [](const ::testing::TestParamInfo<int>& row) { return std::to_string(row.param); });

// The colour of the chart at a moisture, a quarter of the way across the
// plot (between the lines, which lie 0.5 % apart): the commonest over a
// short run of pixels, since a time grid line may cross the run where the
// clock puts it.
QColor PixelAt(rv::TrendChartView& chart, double percent)
{
    const QImage picture = chart.grab().toImage();
    const QRectF area = chart.plotArea();
    const double low = chart.frame().low / 100.0;
    const double high = chart.frame().high / 100.0;
    const double y = area.bottom() - (percent - low) / (high - low) * area.height();
    const qreal scale = picture.devicePixelRatio();
    const int row = static_cast<int>(std::lround(y * scale));
    const int middle = static_cast<int>((area.left() + area.width() / 4) * scale);
    std::map<QRgb, int> seen;
    for (int x = middle - 6; x <= middle + 6; ++x)
        ++seen[picture.pixel(x, row)];
    const auto commonest = std::ranges::max_element(seen, {}, [](const auto& entry) { return entry.second; });
    return QColor::fromRgb(commonest->first);
}

bool White(const QColor& colour)
{
    return colour.red() >= 250 && colour.green() >= 250 && colour.blue() >= 250;
}

// With 24 sensors sharing their thresholds no band is drawn (they would
// stack into one block); the lines in alarm are marked instead. A selected
// row, a row under the pointer, or a line shown alone has its bands.
TEST_F(FieldWindowTest, BandsOnlyForTheSensorInFocusAlarmsMarkedOtherwise)
{
    makeWindow(24);
    poll([](int k) { return static_cast<std::uint16_t>(2500 + 50 * k); });  // 25.50 % … 37.00 %
    EXPECT_TRUE(chart().bands().empty());
    std::vector<bool> dry(24, false);
    for (int k = 1; k <= 9; ++k)  // below 30 %
        dry[static_cast<std::size_t>(k - 1)] = true;
    EXPECT_EQ(chart().marked(), dry);
    const double between = 27.75;  // midway from sensor 5's line to sensor 6's, within every dry band
    EXPECT_TRUE(White(PixelAt(chart(), between))) << PixelAt(chart(), between).name().toStdString();

    auto* table = control<QTableWidget>("tblStatistics");
    table->setCurrentCell(5, 1);
    ASSERT_EQ(chart().bands().size(), 2U) << "dry and wet";
    EXPECT_EQ(chart().focusSeries(), 5U);
    EXPECT_EQ(chart().bands()[0].colour.rgb(), chart().series()[5].style.colour.rgb());
    EXPECT_DOUBLE_EQ(chart().bands()[0].high, 30.0);
    EXPECT_DOUBLE_EQ(chart().bands()[1].low, 60.0);
    const QColor banded = PixelAt(chart(), between);
    EXPECT_FALSE(White(banded)) << "one band, faint: " << banded.name().toStdString();
    EXPECT_GE(banded.lightness(), 200) << banded.name().toStdString();

    // The pointer over another row shows that one's, and leaving the table
    // the selected one's again.
    const QRect row7 = table->visualRect(table->model()->index(7, kCurrent));
    QMouseEvent move(QEvent::MouseMove, QPointF(row7.center()), table->viewport()->mapToGlobal(QPointF(row7.center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &move);
    EXPECT_EQ(chart().focusSeries(), 7U);
    EXPECT_EQ(chart().bands().at(0).colour.rgb(), chart().series()[7].style.colour.rgb());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table->viewport(), &leave);
    EXPECT_EQ(chart().focusSeries(), 5U);

    table->clearSelection();
    EXPECT_TRUE(chart().bands().empty());
    for (std::size_t i = 0; i < 24; ++i)
        chart().setSeriesVisible(i, i == 11);
    ASSERT_EQ(chart().bands().size(), 2U) << "the one line shown has its bands";
    EXPECT_EQ(chart().bands()[0].colour.rgb(), chart().series()[11].style.colour.rgb());
}

// Every sensor's tile holds its value and its alarm; grouped, a zone's
// depths share a tile; a click on one shows it on the chart.
TEST_F(FieldWindowTest, FieldViewTilesHoldEachSensorsValueAndAlarm)
{
    makeWindow(24);
    poll([](int k) { return FieldWord(k, 24); });
    control<QCheckBox>("chkFieldView")->setChecked(true);
    auto* stack = control<QStackedWidget>("stkView");
    rv::FieldView* field = window->fieldView();
    ASSERT_EQ(stack->currentWidget(), field);
    ASSERT_EQ(field->tiles().size(), 24U);
    auto* table = control<QTableWidget>("tblStatistics");
    for (std::size_t i = 0; i < 24; ++i) {
        const auto k = static_cast<int>(i) + 1;
        const rv::FieldSensor& sensor = field->sensors().at(field->tiles()[i].sensors.at(0));
        EXPECT_EQ(sensor.address, k);
        EXPECT_EQ(field->tiles()[i].title, QStringLiteral("%1（%2）").arg(FieldName(k)).arg(k));
        EXPECT_EQ(sensor.value, table->item(static_cast<int>(i), kCurrent)->text());
        const rv::FieldState state = k <= 4  ? rv::FieldState::Dry
                                     : k > 21 ? rv::FieldState::Wet
                                              : rv::FieldState::Normal;
        EXPECT_EQ(sensor.state, state) << "sensor " << k;
        EXPECT_FALSE(sensor.spark.empty()) << "sensor " << k;
    }
    EXPECT_EQ(field->sensors()[0].value, QStringLiteral("20.00"));

    // The tiles' colours: a dry one orange, a wet one blue, others white.
    const QImage picture = field->tileArea()->grab().toImage();
    const auto fill = [&](std::size_t tile) {
        const QRect row = field->sensorRect(tile, 0);
        return picture.pixelColor(static_cast<int>((row.left() + 7) * picture.devicePixelRatio()),
                                  static_cast<int>((row.top() + 3) * picture.devicePixelRatio()));
    };
    EXPECT_EQ(fill(0).rgb(), QColor(0xFF, 0xE0, 0xB2).rgb());
    EXPECT_EQ(fill(23).rgb(), QColor(0xBB, 0xDE, 0xFB).rgb());
    EXPECT_EQ(fill(10).rgb(), QColor(Qt::white).rgb());

    control<QCheckBox>("chkGroupZones")->setChecked(true);
    ASSERT_EQ(field->tiles().size(), 8U);
    EXPECT_EQ(field->tiles()[1].title, QStringLiteral("南区"));
    EXPECT_EQ(field->tiles()[1].sensors, (std::vector<std::size_t>{3, 4, 5}));

    const QPoint onSouth30 = field->sensorRect(1, 1).center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(onSouth30), field->tileArea()->mapToGlobal(QPointF(onSouth30)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    chart().setSeriesVisible(4, false);
    QApplication::sendEvent(field->tileArea(), &press);
    EXPECT_EQ(stack->currentWidget(), window->chart());
    EXPECT_FALSE(control<QCheckBox>("chkFieldView")->isChecked());
    EXPECT_TRUE(chart().series()[4].visible) << "a hidden line is shown";
    EXPECT_EQ(chart().focusSeries(), 4U);
    EXPECT_EQ(chart().bands().size(), 2U);
}

// The table can be made as high as all its rows, and its name column is as
// wide as the longest name, or elides it with the whole in a tooltip.
TEST_F(FieldWindowTest, TableShowsEveryRowAndWholeNames)
{
    makeWindow(24);
    poll([](int k) { return FieldWord(k, 24); });
    auto* table = control<QTableWidget>("tblStatistics");
    window->resize(1000, 1200);
    auto* splitter = control<QSplitter>("splitter");
    splitter->setSizes({300, 5000});
    QApplication::processEvents();
    EXPECT_GE(table->viewport()->height(), 24 * table->verticalHeader()->defaultSectionSize())
        << "every row at once";

    const QFontMetrics metrics(table->font());
    EXPECT_GE(table->columnWidth(1), metrics.horizontalAdvance(FieldName(1)));
    EXPECT_TRUE(table->item(0, 1)->toolTip().isEmpty());
    const QString longName = QStringLiteral("北区第三试验田苗床东侧靠近水渠的那一排 30cm");
    table->item(2, 1)->setText(longName);
    EXPECT_LT(table->columnWidth(1), metrics.horizontalAdvance(longName));
    EXPECT_EQ(table->item(2, 1)->toolTip(), longName);
}

struct StatusRow {
    const char* name;
    std::vector<std::vector<rv::AlarmKind>> alarms;  // by sensor
    const char* part;
};

class AlarmStatus : public ::testing::TestWithParam<StatusRow> {};

// Few alarms are named; more are counted, by kind, so the line stays short.
TEST_P(AlarmStatus, NamesFewCountsMany)
{
    std::vector<rv::SensorAlarms> sensors;
    for (std::size_t i = 0; i < GetParam().alarms.size(); ++i) {
        rv::AlarmState state(0);
        rv::AlarmLimits limits{3000, 6000, 60'000};
        for (const rv::AlarmKind kind : GetParam().alarms[i]) {
            if (kind == rv::AlarmKind::Silent)
                state.observe(120'000, std::nullopt, limits);
            else
                state.observe(1000, kind == rv::AlarmKind::Dry ? 2000 : 7000, limits);
        }
        sensors.push_back({QStringLiteral("地址 %1").arg(i + 1), state});
    }
    EXPECT_EQ(rv::AlarmStatusPart(sensors), QString::fromUtf8(GetParam().part));
}

using K = rv::AlarmKind;
INSTANTIATE_TEST_SUITE_P(
    Alarms, AlarmStatus,
    ::testing::Values(StatusRow{"None", {{}, {}}, ""},
                      StatusRow{"OneIsNamed", {{}, {K::Dry}}, "；报警：地址 2 过干"},
                      StatusRow{"ThreeAreNamed", {{K::Dry}, {K::Wet}, {K::Silent}},
                                "；报警：地址 1 过干，地址 2 过湿，地址 3 无读数"},
                      StatusRow{"FourAreCountedByKind", {{K::Dry}, {K::Dry}, {K::Wet}, {K::Dry}, {}},
                                "；报警：3 个过干，1 个过湿"},
                      StatusRow{"ASilentDrySensorCountsInBoth", {{K::Dry, K::Silent}, {K::Dry}, {K::Wet}},
                                "；报警：2 个过干，1 个过湿，1 个无读数"}),
    [](const ::testing::TestParamInfo<StatusRow>& row) { return std::string(row.param.name); });

}  // namespace

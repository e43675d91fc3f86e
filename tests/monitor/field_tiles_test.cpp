#include "monitor/field_view.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The field view keeps each tile's frame and title as a picture between
// rounds. After any change a view that has drawn before must show what a
// view drawing for the first time shows, and a kept picture must give the
// very pixels drawing the tile directly gives (as it is drawn on a canvas
// of a gradient, which no picture is kept for).
struct TilesRow {
    const char* name;
    std::function<void(rv::FieldView&)> change;
};

void PrintTo(const TilesRow& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<rv::FieldSensor> Sensors(int count, const QString& prefix = QStringLiteral("北区"))
{
    std::vector<rv::FieldSensor> sensors;
    for (int k = 1; k <= count; ++k) {
        rv::FieldSensor& sensor = sensors.emplace_back();
        sensor.address = static_cast<std::uint8_t>(k);
        sensor.name = QStringLiteral("%1 %2cm").arg(k <= count / 2 ? prefix : QStringLiteral("南区")).arg(15 * k);
        sensor.value = QString::number(30 + k) + QStringLiteral(".25");
        sensor.state = k == 2 ? rv::FieldState::Dry : rv::FieldState::Normal;
        sensor.colour = QColor::fromHsv(40 * k % 360, 200, 180);
        sensor.spark = {{QPointF(1000, 30 + k), QPointF(2000, 31 + k), QPointF(3000, 30.5 + k)}};
    }
    return sensors;
}

QImage Drawn(rv::FieldView& view)
{
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

long Differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    long count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

// The state each row leaves, made afresh: the same steps on a new view.
void Arrange(rv::FieldView& view, const TilesRow& row)
{
    view.resize(640, 420);
    view.setSensors(Sensors(6), 0, 4000);
    view.show();
    row.change(view);
}

class FieldTiles : public testing::TestWithParam<TilesRow> {};

TEST_P(FieldTiles, ShowWhatAFirstDrawingShows)
{
    rv::FieldView seasoned;
    seasoned.resize(640, 420);
    seasoned.setSensors(Sensors(6), 0, 4000);
    seasoned.show();
    Drawn(seasoned);  // its tiles' faces are kept from here on
    GetParam().change(seasoned);
    const QImage shown = Drawn(seasoned);

    rv::FieldView fresh;
    Arrange(fresh, GetParam());
    EXPECT_EQ(Differing(shown, Drawn(fresh)), 0);
}

TEST_P(FieldTiles, KeptFacesGiveThePixelsOfDrawingThem)
{
    rv::FieldView kept;
    Arrange(kept, GetParam());
    // A gradient of one colour paints what the solid colour paints, and
    // the tiles are drawn on it directly.
    rv::FieldView direct;
    QPalette palette = direct.widget()->palette();
    const QColor ground = palette.window().color();
    QLinearGradient even(0, 0, 1, 1);
    even.setColorAt(0, ground);
    even.setColorAt(1, ground);
    palette.setBrush(QPalette::Window, even);
    direct.widget()->setPalette(palette);
    Arrange(direct, GetParam());
    EXPECT_EQ(Differing(Drawn(kept), Drawn(direct)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FieldTiles,
    testing::Values(TilesRow{"NewFigures",
                             [](rv::FieldView& view) {
                                 std::vector<rv::FieldSensor> sensors = Sensors(6);
                                 sensors[0].value = QStringLiteral("12.50");
                                 view.setSensors(std::move(sensors), 500, 4500);
                             }},
                    TilesRow{"AResize", [](rv::FieldView& view) { view.resize(900, 520); }},
                    TilesRow{"MoreSensors", [](rv::FieldView& view) { view.setSensors(Sensors(11), 0, 4000); }},
                    TilesRow{"ANameChanged",
                             [](rv::FieldView& view) { view.setSensors(Sensors(6, QStringLiteral("东坡")), 0, 4000); }},
                    TilesRow{"GroupedByZone", [](rv::FieldView& view) { view.setGrouped(true); }},
                    TilesRow{"AnotherInk",
                             [](rv::FieldView& view) {
                                 QPalette palette = view.widget()->palette();
                                 palette.setColor(QPalette::WindowText, QColor(0x80, 0x20, 0x20));
                                 view.widget()->setPalette(palette);
                             }},
                    TilesRow{"ABolderFont",
                             [](rv::FieldView& view) {
                                 QFont font = view.widget()->font();
                                 font.setPointSizeF(font.pointSizeF() + 3);
                                 view.widget()->setFont(font);
                             }}),
    [](const testing::TestParamInfo<TilesRow>& row) { return std::string(row.param.name); });

}  // namespace

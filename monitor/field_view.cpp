/*
 * Shows sensors as tiles in a scrolling grid, one per sensor or one per zone, with the current
 * value, the alarm's look and a sparkline. FieldView holds the sensors, the tiles and the row
 * tops; FieldTiles is the canvas that reads them to paint and to find what was clicked. Tiles
 * refer to sensors by index, so makeTiles() has to follow a change to the list, and it ends in
 * fitHeight(), on which the tile rectangles depend. Painting and hit-testing use the same
 * tileRect() and sensorRect(), which keeps clicks in line with the picture.
 */
#include "monitor/field_view.h"

#include "monitor/sensor_settings.h"
#include "trend/field_groups.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace rv {

namespace {

constexpr int kLeastTileWidth = 190;
constexpr int kTitleHeight = 24;
constexpr int kLeastRowHeight = 84;
constexpr int kMostRowHeight = 170;
constexpr int kGap = 4;
// The sparkline's height, as a share of a row's.
constexpr qreal kSparkShare = 0.3;
// A sparkline's scale spans at least this much (percent), so noise in a
// steady reading does not look like a swing.
constexpr qreal kLeastSparkRange = 1.0;

struct StateLook {
    QColor fill;
    QColor ink;
    QString word;
};

StateLook LookOf(FieldState state)
{
    // The table's row colours, with a darker ink of the same hue.
    switch (state) {
    case FieldState::Dry:
        return {QColor(0xFF, 0xE0, 0xB2), QColor(0xB2, 0x3C, 0x00), QStringLiteral("过干")};
    case FieldState::Wet:
        return {QColor(0xBB, 0xDE, 0xFB), QColor(0x0D, 0x47, 0xA1), QStringLiteral("过湿")};
    case FieldState::Silent:
        return {QColor(0xE0, 0xE0, 0xE0), QColor(0x42, 0x42, 0x42), QStringLiteral("无读数")};
    case FieldState::Normal:
        break;
    }
    return {QColor(Qt::white), QColor(0x21, 0x21, 0x21), QString()};
}

QString ZoneText(const QString& name, bool zone)
{
    const std::string text = name.toStdString();
    const ZoneSplit split = SplitZone(text);
    return QString::fromUtf8(zone ? split.zone : split.rest);
}

}  // namespace

// The tiles' canvas inside the scroll area.
class FieldTiles final : public QWidget {
public:
    // The canvas works directly on the view's members and lives as its child, so the pointer stays
    // valid for the canvas's lifetime.
    explicit FieldTiles(FieldView* view) : QWidget(view), m_view(view) { setCursor(Qt::PointingHandCursor); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // A tile's frame, its white ground and its title, as last drawn, and
    // what they were drawn from: all of it stays while the tiles keep their
    // size and titles, and only the sensors' rows change at every round.
    struct TileFace {
        QSize size;
        QString title;
        QFont font;
        QColor ground;
        QColor ink;
        // Device pixels per logical one. A window moved to a screen of another scale fails the
        // comparison in face() and gets a new picture.
        qreal ratio = 0;
        QPixmap picture;
    };

    void paintFace(QPainter& painter, const QRect& box, const QString& title, const QFont& font) const;
    // The returned reference points into m_faces and holds until that vector is resized.
    const QPixmap& face(std::size_t tile, const QRect& box, const QString& title, const QFont& font);
    void paintSensor(QPainter& painter, const FieldSensor& sensor, QRect row, const QString& label) const;
    void paintSpark(QPainter& painter, const FieldSensor& sensor, QRectF area) const;

    FieldView* m_view;
    std::vector<TileFace> m_faces;  // by tile
};

FieldView::FieldView(QWidget* parent) : QScrollArea(parent)
{
    // The canvas follows the viewport's size down to its minimum height, which fitHeight() sets;
    // beyond that the view scrolls vertically.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setWidget(new FieldTiles(this));
    widget()->setAutoFillBackground(true);
}

void FieldView::setSensors(std::vector<FieldSensor> sensors, std::int64_t fromMs, std::int64_t toMs)
{
    // Compared before the move below replaces the old list. Address and name are all that grouping
    // and titles depend on, so new values alone keep the tiles, whose indices still fit.
    const bool same = sensors.size() == m_sensors.size() &&
                      std::equal(sensors.begin(), sensors.end(), m_sensors.begin(),
                                 [](const FieldSensor& a, const FieldSensor& b) {
                                     return a.address == b.address && a.name == b.name;
                                 });
    m_sensors = std::move(sensors);
    m_fromMs = fromMs;
    // Keeps the span above zero for the division in paintSpark().
    m_toMs = std::max(toMs, fromMs + 1);
    if (!same)
        makeTiles();
    widget()->update();
}

void FieldView::setGrouped(bool grouped)
{
    if (m_grouped == grouped)
        return;
    m_grouped = grouped;
    makeTiles();
    widget()->update();
}

void FieldView::makeTiles()
{
    m_tiles.clear();
    if (m_grouped) {
        std::vector<std::string> names;
        for (const FieldSensor& sensor : m_sensors)
            names.push_back(sensor.name.toStdString());
        // The groups' members are indices into names, which has the same order as m_sensors, so
        // they serve as sensor indices unchanged.
        for (const FieldGroup& group : GroupByZone(names)) {
            const FieldSensor& first = m_sensors[group.members.front()];
            // A zone with a single sensor is titled like an ungrouped tile, since its row carries
            // no label of its own.
            const QString title = group.members.size() > 1 ? QString::fromStdString(group.zone)
                                                           : SensorLabel(first.address, first.name);
            m_tiles.push_back({title, group.members});
        }
    } else {
        for (std::size_t i = 0; i < m_sensors.size(); ++i)
            m_tiles.push_back({SensorLabel(m_sensors[i].address, m_sensors[i].name), {i}});
    }
    fitHeight();
}

void FieldView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitHeight();
}

void FieldView::fitHeight()
{
    // Each row of tiles is as high as its largest zone needs; the sensors'
    // rows share the view's height, between their least and most.
    const auto cols = static_cast<std::size_t>(columns());
    std::vector<int> units;  // by row of tiles: the most sensors in a tile
    for (std::size_t t = 0; t < m_tiles.size(); ++t) {
        // The first tile of a row adds the entry that the next line updates, so units is not empty
        // when back() is called.
        if (t % cols == 0)
            units.push_back(1);
        units.back() = std::max(units.back(), static_cast<int>(m_tiles[t].sensors.size()));
    }
    int total = 0;
    for (const int unit : units)
        total += unit;
    // Example: tiles of 1, 3, 2 and 1 sensors in 3 columns give units 3 and 1. A viewport 600 high
    // leaves 552 after two titles, so a sensor's row gets 138 and the tops are 0, 438 and 600.
    const int room = viewport()->height() - static_cast<int>(units.size()) * kTitleHeight;
    // The max avoids dividing by zero when there are no tiles. At the lower limit the rows can
    // exceed the viewport, and the view scrolls.
    const int rowHeight = std::clamp(room / std::max(total, 1), kLeastRowHeight, kMostRowHeight);
    // One entry more than there are rows: the last is the bottom of the grid, so a row's height is
    // the difference of two neighbours.
    m_rowTops.assign(1, 0);
    for (const int unit : units)
        m_rowTops.push_back(m_rowTops.back() + kTitleHeight + unit * rowHeight);
    widget()->setMinimumHeight(m_rowTops.back());
}

int FieldView::columns() const
{
    // At least one column, however narrow the view; this also keeps the clamp's upper bound from
    // falling below its lower. A width of 800 fits 4 columns, but 3 tiles share it in 3.
    const int fit = std::max(1, viewport()->width() / kLeastTileWidth);
    return std::clamp(static_cast<int>(m_tiles.size()), 1, fit);
}

QRect FieldView::tileRect(std::size_t tile) const
{
    const auto cols = static_cast<std::size_t>(columns());
    const std::size_t row = tile / cols;
    // A row without a top and a bottom in m_rowTops has not been laid out; the empty rectangle
    // contains no point.
    if (row + 1 >= m_rowTops.size())
        return {};
    // Whole pixels: 800 in 3 columns gives 266 to each, with 2 left over at the right.
    const int width = widget()->width() / static_cast<int>(cols);
    const int left = static_cast<int>(tile % cols) * width;
    return QRect(left, m_rowTops[row], width, m_rowTops[row + 1] - m_rowTops[row])
        .adjusted(kGap / 2, kGap / 2, -kGap / 2, -kGap / 2);
}

QRect FieldView::sensorRect(std::size_t tile, std::size_t k) const
{
    // Inside the frame and below the title. The tile's sensors share this height equally, so a
    // tile with fewer sensors than the fullest in its row has taller rows.
    const QRect area = tileRect(tile).adjusted(1, kTitleHeight, -1, -1);
    const auto count = static_cast<int>(m_tiles.at(tile).sensors.size());
    const int height = area.height() / std::max(count, 1);
    return QRect(area.left(), area.top() + static_cast<int>(k) * height, area.width(), height);
}

void FieldTiles::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().window());
    QFont titleFont = font();
    titleFont.setBold(true);
    // The face is kept as a picture on the canvas's own colour, so copying
    // it gives the very pixels drawing it would; a canvas of a gradient or
    // a texture is drawn on as it is.
    const bool solidGround = palette().window().style() == Qt::SolidPattern;
    // Done before the loop, so no reference from face() is held across it. Pictures are kept by
    // position; after a regrouping, the title and size tell whether one still fits.
    m_faces.resize(m_view->m_tiles.size());
    for (std::size_t t = 0; t < m_view->m_tiles.size(); ++t) {
        const FieldTile& tile = m_view->m_tiles[t];
        const QRect box = m_view->tileRect(t);
        if (solidGround)
            painter.drawPixmap(box.topLeft(), face(t, box, tile.title, titleFont));
        else
            paintFace(painter, box, tile.title, titleFont);
        const bool zone = tile.sensors.size() > 1;
        for (std::size_t k = 0; k < tile.sensors.size(); ++k) {
            const FieldSensor& sensor = m_view->m_sensors[tile.sensors[k]];
            // A lone sensor is already named in the tile's title. In a zone the title gives the
            // zone, so the row shows the rest of the name and the address.
            const QString label =
                zone ? QStringLiteral("%1（%2）").arg(ZoneText(sensor.name, false)).arg(sensor.address) : QString();
            paintSensor(painter, sensor, m_view->sensorRect(t, k), label);
        }
    }
}

void FieldTiles::paintFace(QPainter& painter, const QRect& box, const QString& title, const QFont& font) const
{
    painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
    painter.setBrush(Qt::white);
    // The half-pixel inset centres the one-pixel frame on the box's outermost pixels, so none of
    // it falls outside the box.
    painter.drawRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(font);
    painter.setPen(palette().windowText().color());
    const QRect titleRect(box.left() + 8, box.top(), box.width() - 16, kTitleHeight);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(title, Qt::ElideRight, titleRect.width()));
}

const QPixmap& FieldTiles::face(std::size_t tile, const QRect& box, const QString& title, const QFont& font)
{
    TileFace& kept = m_faces[tile];
    const QColor ground = palette().window().color();
    const QColor ink = palette().windowText().color();
    const qreal ratio = devicePixelRatioF();
    if (kept.size == box.size() && kept.title == title && kept.font == font && kept.ground == ground &&
        kept.ink == ink && kept.ratio == ratio && !kept.picture.isNull())
        return kept.picture;
    // The pixmap is sized in device pixels: a box of 200 by 100 at a ratio of 2 takes 400 by 200.
    // Setting the ratio before the painter starts lets paintFace() go on in logical units.
    kept = {box.size(), title, font, ground, ink, ratio, QPixmap(box.size() * ratio)};
    kept.picture.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, and the frame and title do not cover every pixel.
    kept.picture.fill(ground);
    QPainter painter(&kept.picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is in canvas coordinates, so its corner is moved to the picture's origin.
    painter.translate(-box.topLeft());
    paintFace(painter, box, title, font);
    return kept.picture;
}

void FieldTiles::paintSensor(QPainter& painter, const FieldSensor& sensor, QRect row, const QString& label) const
{
    const StateLook look = LookOf(sensor.state);
    painter.fillRect(row, look.fill);
    // A strip in the line's colour ties the tile to the chart's legend.
    painter.fillRect(QRect(row.left(), row.top(), 4, row.height()), sensor.colour);
    const QRect inner = row.adjusted(10, 2, -6, -2);
    // Sparkline and figures split the inner height: a row of 84 has 80 inside, 24 for the
    // sparkline and 56 for the figures.
    const int sparkHeight = static_cast<int>(inner.height() * kSparkShare);
    QRect valueRect(inner.left(), inner.top(), inner.width(), inner.height() - sparkHeight);
    QFont small = font();
    painter.setFont(small);
    painter.setPen(look.ink);
    if (!label.isEmpty() || !look.word.isEmpty()) {
        const int line = painter.fontMetrics().height();
        const QRect top(valueRect.left(), valueRect.top(), valueRect.width(), line);
        painter.drawText(top, Qt::AlignRight | Qt::AlignVCenter, look.word);
        // The state's word takes its width at the right first, and the label is shortened to what
        // remains, so the two do not overlap.
        const int wordWidth = painter.fontMetrics().horizontalAdvance(look.word) + 6;
        painter.setPen(palette().windowText().color());
        painter.drawText(top.adjusted(0, 0, -wordWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(label, Qt::ElideRight, top.width() - wordWidth));
        // Moves the top edge and leaves the bottom, so the figures get smaller instead of running
        // into the sparkline.
        valueRect.setTop(top.bottom());
    }
    // The figures as large as the row allows, in the alarm's ink.
    QFont big = font();
    big.setBold(true);
    big.setPixelSize(std::max(12, static_cast<int>(valueRect.height() * 0.8)));
    bool number = false;
    // The value is text and may be words instead of a reading; the percent sign is added if it
    // parses as a number.
    sensor.value.toDouble(&number);
    const QString value = number ? sensor.value + QStringLiteral(" %") : sensor.value;
    const qreal wide = QFontMetricsF(big).horizontalAdvance(value);
    if (wide > valueRect.width())
        big.setPixelSize(std::max(10, static_cast<int>(big.pixelSize() * valueRect.width() / wide)));
    painter.setFont(big);
    painter.setPen(look.ink);
    painter.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter, value);
    paintSpark(painter, sensor, QRectF(inner.left(), inner.bottom() - sparkHeight, inner.width(), sparkHeight));
}

void FieldTiles::paintSpark(QPainter& painter, const FieldSensor& sensor, QRectF area) const
{
    qreal low = 0;
    qreal high = 0;
    bool any = false;
    // The range is taken over all the pieces together, so they share one scale and a gap does not
    // shift the line.
    for (const std::vector<QPointF>& line : sensor.spark)
        for (const QPointF point : line) {
            low = any ? std::min(low, point.y()) : point.y();
            high = any ? std::max(high, point.y()) : point.y();
            any = true;
        }
    if (!any)
        return;
    // Widened around the middle: readings from 30.2 to 30.4 are drawn on a scale from 29.8 to
    // 30.8. This also keeps a flat line from dividing by zero in map.
    if (high - low < kLeastSparkRange) {
        const qreal middle = (low + high) / 2;
        low = middle - kLeastSparkRange / 2;
        high = middle + kLeastSparkRange / 2;
    }
    const auto span = static_cast<qreal>(m_view->m_toMs - m_view->m_fromMs);
    // Time runs left to right over the view's span, and y is turned over because widget
    // coordinates grow downwards. On a scale from 20 to 30 in a height of 24, a value of 25 lies
    // 12 above the bottom.
    const auto map = [&](QPointF p) {
        return QPointF(area.left() + (p.x() - static_cast<qreal>(m_view->m_fromMs)) / span * area.width(),
                       area.bottom() - (p.y() - low) / (high - low) * area.height());
    };
    painter.save();
    // Points outside the time span map beyond the area; the clip cuts them off at the row's
    // sparkline.
    painter.setClipRect(area);
    painter.setPen(QPen(sensor.colour, 1.5));
    painter.setBrush(sensor.colour);
    QList<QPointF> pixels;
    for (const std::vector<QPointF>& line : sensor.spark) {
        pixels.clear();
        for (const QPointF point : line)
            pixels.push_back(map(point));
        // A polyline needs two points to show anything, so a reading alone between gaps is drawn
        // as a dot.
        if (pixels.size() == 1)
            painter.drawEllipse(pixels.front(), 1.5, 1.5);
        else
            painter.drawPolyline(pixels.constData(), static_cast<int>(pixels.size()));
    }
    painter.restore();
}

void FieldTiles::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    for (std::size_t t = 0; t < m_view->m_tiles.size(); ++t) {
        if (!m_view->tileRect(t).contains(pos))
            continue;
        const FieldTile& tile = m_view->m_tiles[t];
        // A click on a zone's title chooses its first sensor.
        std::size_t chosen = tile.sensors.front();
        // The result is the sensor's index in the view's list, not its place in the tile, so it
        // means the same whether or not tiles are grouped.
        for (std::size_t k = 0; k < tile.sensors.size(); ++k)
            if (m_view->sensorRect(t, k).contains(pos))
                chosen = tile.sensors[k];
        emit m_view->sensorChosen(chosen);
        event->accept();
        return;
    }
    // Reached for a click between tiles or below them, which is left to the default handling.
    QWidget::mousePressEvent(event);
}

}  // namespace rv

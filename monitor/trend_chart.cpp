#include "monitor/trend_chart.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include <array>

namespace rv {

namespace {

// Distinct on white and for the common forms of colour blindness (Okabe-Ito).
constexpr std::array<QRgb, 8> kColours{0x0072B2, 0xD55E00, 0x009E73, 0xCC79A7,
                                       0xE69F00, 0x56B4E9, 0x000000, 0xF0E442};
constexpr std::size_t kLeastColumns = 100;
constexpr qreal kDotRadius = 2.5;
// A band is a faint wash of its sensor's colour: several may overlap.
constexpr int kBandAlpha = 28;

}  // namespace

TrendLinesItem::TrendLinesItem(QChart* chart) : QGraphicsItem(chart)
{
    // Above the grid and the (empty) series, below the legend.
    setZValue(chart->zValue() + 5);
}

void TrendLinesItem::setSensors(std::vector<Sensor> sensors)
{
    m_sensors = std::move(sensors);
    update();
}

void TrendLinesItem::setLines(std::size_t sensor, std::vector<std::vector<QPointF>> lines)
{
    m_sensors.at(sensor).lines = std::move(lines);
    update();
}

void TrendLinesItem::setThresholds(std::size_t sensor, std::optional<qreal> dry, std::optional<qreal> wet)
{
    m_sensors.at(sensor).dry = dry;
    m_sensors.at(sensor).wet = wet;
    update();
}

void TrendLinesItem::paintBands(QPainter* painter, const Sensor& sensor) const
{
    const auto yOf = [&](qreal value) {
        return m_plotArea.bottom() - (value - m_low) * m_plotArea.height() / (m_high - m_low);
    };
    QColor wash = sensor.colour;
    wash.setAlpha(kBandAlpha);
    QPen edge(sensor.colour, 1, Qt::DashLine);
    edge.setCosmetic(true);
    const auto band = [&](qreal threshold, qreal farEdge) {
        const qreal y = yOf(threshold);
        painter->fillRect(QRectF(QPointF(m_plotArea.left(), std::min(y, farEdge)),
                                 QPointF(m_plotArea.right(), std::max(y, farEdge))),
                          wash);
        painter->setPen(edge);
        painter->drawLine(QPointF(m_plotArea.left(), y), QPointF(m_plotArea.right(), y));
    };
    if (sensor.dry)
        band(*sensor.dry, m_plotArea.bottom());
    if (sensor.wet)
        band(*sensor.wet, m_plotArea.top());
}

void TrendLinesItem::setRanges(qreal fromMs, qreal toMs, qreal low, qreal high)
{
    m_fromMs = fromMs;
    m_toMs = std::max(toMs, fromMs + 1);
    m_low = low;
    m_high = std::max(high, low + 0.01);
    update();
}

void TrendLinesItem::setPlotArea(const QRectF& area)
{
    prepareGeometryChange();
    m_plotArea = area;
}

void TrendLinesItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const qreal xScale = m_plotArea.width() / (m_toMs - m_fromMs);
    const qreal yScale = m_plotArea.height() / (m_high - m_low);
    const auto map = [&](QPointF p) {
        return QPointF(m_plotArea.left() + (p.x() - m_fromMs) * xScale,
                       m_plotArea.bottom() - (p.y() - m_low) * yScale);
    };
    painter->save();
    painter->setClipRect(m_plotArea);
    painter->setRenderHint(QPainter::Antialiasing);
    for (const Sensor& sensor : m_sensors)
        paintBands(painter, sensor);
    QList<QPointF> pixels;
    for (const Sensor& sensor : m_sensors) {
        // A one-pixel cosmetic pen takes the raster engine's line path; a
        // wider one is stroked into polygons, at many times the cost a point.
        QPen pen(sensor.colour, 1);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(sensor.colour);
        for (const std::vector<QPointF>& line : sensor.lines) {
            if (line.size() == 1) {
                painter->drawEllipse(map(line.front()), kDotRadius, kDotRadius);
                continue;
            }
            pixels.resize(static_cast<qsizetype>(line.size()));
            for (std::size_t i = 0; i < line.size(); ++i)
                pixels[static_cast<qsizetype>(i)] = map(line[i]);
            painter->drawPolyline(pixels.constData(), static_cast<int>(pixels.size()));
        }
    }
    painter->restore();
}

TrendChartView::TrendChartView(QWidget* parent)
    // The view owns the chart, the chart the axes and the lines. (A chart
    // handed over later by setChart would orphan the view's default one.)
    : QChartView(new QChart, parent), m_chart(chart()), m_timeAxis(new QDateTimeAxis(m_chart)),
      m_valueAxis(new QValueAxis(m_chart)), m_lines(new TrendLinesItem(m_chart))
{
    setRenderHint(QPainter::Antialiasing);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    m_timeAxis->setTitleText(QStringLiteral("时间"));
    m_timeAxis->setTickCount(6);
    m_valueAxis->setTitleText(QStringLiteral("水分含量 (%)"));
    m_valueAxis->setLabelFormat(QStringLiteral("%.2f"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    connect(m_chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) { m_lines->setPlotArea(area); });

    TrendFrame empty;
    empty.toMs = QDateTime::currentMSecsSinceEpoch();
    empty.fromMs = empty.toMs - kRecentMs;
    draw(empty);
}

void TrendChartView::setSensors(const std::vector<std::uint8_t>& addresses)
{
    m_chart->removeAllSeries();
    m_legendSeries.clear();
    std::vector<TrendLinesItem::Sensor> sensors;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const QColor colour(kColours[i % kColours.size()]);
        auto* series = new QLineSeries(m_chart);
        series->setName(QStringLiteral("地址 %1").arg(addresses[i]));
        series->setColor(colour);
        m_chart->addSeries(series);
        series->attachAxis(m_timeAxis);
        series->attachAxis(m_valueAxis);
        m_legendSeries.push_back(series);
        sensors.push_back({colour, {}});
    }
    m_lines->setSensors(std::move(sensors));
}

void TrendChartView::setLabel(std::size_t i, const QString& label)
{
    m_legendSeries.at(i)->setName(label);
}

QString TrendChartView::label(std::size_t i) const
{
    return m_legendSeries.at(i)->name();
}

void TrendChartView::setThresholds(std::size_t i, std::optional<qreal> dry, std::optional<qreal> wet)
{
    m_lines->setThresholds(i, dry, wet);
}

void TrendChartView::draw(const TrendFrame& frame)
{
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(frame.fromMs), QDateTime::fromMSecsSinceEpoch(frame.toMs));
    const qreal low = frame.low / 100.0;
    const qreal high = frame.high / 100.0;
    if (m_valueAxis->min() != low || m_valueAxis->max() != high)
        m_valueAxis->setRange(low, high);
    if (m_valueAxis->tickCount() != frame.ticks)
        m_valueAxis->setTickCount(frame.ticks);
    m_lines->setRanges(static_cast<qreal>(frame.fromMs), static_cast<qreal>(frame.toMs), low, high);
    for (std::size_t i = 0; i < m_lines->sensors().size() && i < frame.lines.size(); ++i) {
        std::vector<std::vector<QPointF>> lines;
        lines.reserve(frame.lines[i].size());
        for (const TrendPolyline& line : frame.lines[i]) {
            std::vector<QPointF>& points = lines.emplace_back();
            points.reserve(line.size());
            for (TrendPoint point : line)
                points.emplace_back(static_cast<qreal>(point.timeMs), point.value / 100.0);
        }
        m_lines->setLines(i, std::move(lines));
    }
}

std::size_t TrendChartView::columns() const
{
    const auto width = static_cast<std::size_t>(m_chart->plotArea().width());
    return std::max(width, kLeastColumns);
}

std::vector<std::vector<QPointF>> TrendChartView::drawnLines(std::size_t i) const
{
    return m_lines->sensors().at(i).lines;
}

}  // namespace rv

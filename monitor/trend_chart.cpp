#include "monitor/trend_chart.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>

#include <array>

namespace rv {

namespace {

// Distinct on white and for the common forms of colour blindness (Okabe-Ito).
constexpr std::array<QRgb, 8> kColours{0x0072B2, 0xD55E00, 0x009E73, 0xCC79A7,
                                       0xE69F00, 0x56B4E9, 0x000000, 0xF0E442};
constexpr std::size_t kLeastColumns = 100;

}  // namespace

TrendChartView::TrendChartView(QWidget* parent)
    : QChartView(parent), m_chart(new QChart), m_timeAxis(new QDateTimeAxis(m_chart)),
      m_valueAxis(new QValueAxis(m_chart))
{
    setChart(m_chart);  // the view owns the chart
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
    draw(TrendFrame{QDateTime::currentMSecsSinceEpoch() - kRecentMs, QDateTime::currentMSecsSinceEpoch(), 0,
                    10000, {}});
}

void TrendChartView::setSensors(const std::vector<std::uint8_t>& addresses)
{
    m_chart->removeAllSeries();
    m_sensors.clear();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SensorSeries sensor{addresses[i], QColor(kColours[i % kColours.size()]), {}};
        addStretch(sensor)->setName(QStringLiteral("地址 %1").arg(addresses[i]));
        m_sensors.push_back(std::move(sensor));
    }
}

QLineSeries* TrendChartView::addStretch(SensorSeries& sensor)
{
    auto* series = new QLineSeries(m_chart);
    QPen pen(sensor.colour);
    pen.setWidthF(1.5);
    series->setPen(pen);
    series->setColor(sensor.colour);
    m_chart->addSeries(series);
    series->attachAxis(m_timeAxis);
    series->attachAxis(m_valueAxis);
    // One legend entry per sensor: the first stretch's.
    if (!sensor.stretches.empty())
        for (QLegendMarker* marker : m_chart->legend()->markers(series))
            marker->setVisible(false);
    sensor.stretches.push_back(series);
    return series;
}

void TrendChartView::draw(const TrendFrame& frame)
{
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(frame.fromMs),
                         QDateTime::fromMSecsSinceEpoch(frame.toMs));
    m_valueAxis->setRange(frame.low / 100.0, frame.high / 100.0);
    m_valueAxis->applyNiceNumbers();
    for (std::size_t i = 0; i < m_sensors.size() && i < frame.lines.size(); ++i) {
        SensorSeries& sensor = m_sensors[i];
        const std::vector<TrendPolyline>& lines = frame.lines[i];
        while (sensor.stretches.size() < lines.size())
            addStretch(sensor);
        for (std::size_t k = 0; k < sensor.stretches.size(); ++k) {
            QLineSeries* series = sensor.stretches[k];
            QList<QPointF> points;
            if (k < lines.size()) {
                points.reserve(static_cast<qsizetype>(lines[k].size()));
                for (TrendPoint point : lines[k])
                    points.append(QPointF(static_cast<qreal>(point.timeMs), point.value / 100.0));
            }
            // A reading between two gaps has no line to draw: mark it.
            series->setPointsVisible(points.size() == 1);
            if (points.isEmpty() && series->count() == 0)
                continue;
            series->replace(points);
        }
    }
}

std::size_t TrendChartView::columns() const
{
    const auto width = static_cast<std::size_t>(m_chart->plotArea().width());
    return std::max(width, kLeastColumns);
}

std::vector<std::vector<QPointF>> TrendChartView::drawnLines(std::size_t i) const
{
    std::vector<std::vector<QPointF>> lines;
    for (const QLineSeries* series : m_sensors.at(i).stretches)
        if (series->count() > 0) {
            const QList<QPointF> points = series->points();
            lines.emplace_back(points.begin(), points.end());
        }
    return lines;
}

}  // namespace rv

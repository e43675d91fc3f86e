#pragma once

#include "trend/sensor_trend.h"

#include <QChartView>
#include <QGraphicsItem>

#include <cstdint>
#include <optional>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace rv {

// The sensors' lines over the chart's plot area: each stretch without a gap
// as one polyline, a lone reading between gaps as a dot. Qt Charts' own line
// series strokes its whole path again for its hover shape whenever an axis
// moves, which makes every poll cost in proportion to the points shown;
// this item maps and draws the points only.
class TrendLinesItem final : public QGraphicsItem {
public:
    explicit TrendLinesItem(QChart* chart);

    struct Sensor {
        QColor colour;
        std::vector<std::vector<QPointF>> lines;  // (ms since the epoch, percent)
        // Alarm thresholds in percent: the dry band lies below dry, the wet
        // band above wet.
        std::optional<qreal> dry{};
        std::optional<qreal> wet{};
    };

    void setSensors(std::vector<Sensor> sensors);
    void setLines(std::size_t sensor, std::vector<std::vector<QPointF>> lines);
    void setThresholds(std::size_t sensor, std::optional<qreal> dry, std::optional<qreal> wet);
    // The axes' ranges the points are mapped by.
    void setRanges(qreal fromMs, qreal toMs, qreal low, qreal high);
    void setPlotArea(const QRectF& area);

    const std::vector<Sensor>& sensors() const { return m_sensors; }

    QRectF boundingRect() const override { return m_plotArea; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void paintBands(QPainter* painter, const Sensor& sensor) const;

    std::vector<Sensor> m_sensors;
    QRectF m_plotArea;
    qreal m_fromMs = 0;
    qreal m_toMs = 1;
    qreal m_low = 0;
    qreal m_high = 100;
};

// The moisture chart: one line per sensor, named by its address in the
// legend, over clock time, on Qt Charts' axes and legend. A sensor that
// stops answering leaves a gap in its line rather than a line to zero.
class TrendChartView final : public QChartView {
    Q_OBJECT

public:
    explicit TrendChartView(QWidget* parent = nullptr);

    // Starts over with these sensors, in legend order.
    void setSensors(const std::vector<std::uint8_t>& addresses);
    // The legend's text for the sensor at index i ("地址 N" until set).
    void setLabel(std::size_t i, const QString& label);
    // The alarm bands of the sensor at index i, in percent; none: no band.
    void setThresholds(std::size_t i, std::optional<qreal> dry, std::optional<qreal> wet);
    QString label(std::size_t i) const;
    // Draws a frame made for these sensors (FrameTrends, columns() wide).
    void draw(const TrendFrame& frame);
    // The plot's width in pixels: the columns a frame needs.
    std::size_t columns() const;

    // What is drawn for the sensor at index i: each stretch's points as
    // (ms since the epoch, percent).
    std::vector<std::vector<QPointF>> drawnLines(std::size_t i) const;

private:
    QChart* m_chart;
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_valueAxis;
    // One empty series per sensor, for its legend entry and colour.
    std::vector<QLineSeries*> m_legendSeries;
    TrendLinesItem* m_lines;
};

}  // namespace rv

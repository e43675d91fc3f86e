#pragma once

#include "trend/sensor_trend.h"

#include <QChartView>

#include <cstdint>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace rv {

// The moisture chart: one line per sensor, named by its address in the
// legend, over clock time. A sensor's line is drawn as one series per stretch
// without a gap, so a sensor that stops answering leaves a gap rather than a
// line to zero; the series are reused from one drawing to the next and
// their number is bounded by the chart's width.
class TrendChartView final : public QChartView {
    Q_OBJECT

public:
    explicit TrendChartView(QWidget* parent = nullptr);

    // Starts over with these sensors, in legend order.
    void setSensors(const std::vector<std::uint8_t>& addresses);
    // Draws a frame made for these sensors (FrameTrends, columns() wide).
    void draw(const TrendFrame& frame);
    // The plot's width in pixels: the columns a frame needs.
    std::size_t columns() const;

    // What is drawn for the sensor at index i: each stretch's points as
    // (ms since the epoch, percent), for the tests and the screenshot.
    std::vector<std::vector<QPointF>> drawnLines(std::size_t i) const;

private:
    struct SensorSeries {
        std::uint8_t address = 0;
        QColor colour;
        std::vector<QLineSeries*> stretches;  // owned by the chart
    };

    QLineSeries* addStretch(SensorSeries& sensor);

    QChart* m_chart;
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_valueAxis;
    std::vector<SensorSeries> m_sensors;
};

}  // namespace rv

#pragma once

#include "monitor/chart_clock.h"
#include "monitor/chart_legend.h"
#include "trend/trend_sample.h"

#include <QFont>
#include <QGraphicsItem>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QFontMetricsF;
class QPainter;

namespace rv {

// What the readout says at a moment: the time, then for each visible
// series its label and its poll nearest that moment (samples in the
// series' order, none where nothing was polled near it): the value,
// "无应答" for a poll without a usable reply, "—" for none.
struct Readout {
    QString time;
    struct Line {
        SeriesStyle style;
        QString text;
    };
    std::vector<Line> lines;

    QString text() const;
};
Readout ReadoutAt(std::int64_t timeMs, const std::vector<ChartSeries>& series,
                  const std::vector<std::optional<TrendSample>>& samples, const ChartClock& clock = {});

// A readout line's swatch: how wide it is, and the gap before the text.
struct ReadoutSwatch {
    qreal width = 0;
    qreal gap = 0;
};
// The width of the widest of lines, its swatch and gap included; 0 for none.
qreal ReadoutLinesWidth(const QFontMetricsF& metrics, const std::vector<Readout::Line>& lines, ReadoutSwatch swatch);
// One line of a readout, its top left at `at`: the series' swatch in its
// style at mid-height, then its text in black, textWidth wide.
void DrawReadoutLine(QPainter* painter, QPointF at, qreal lineHeight, const Readout::Line& line, ReadoutSwatch swatch,
                     qreal textWidth);

// The cross-hair under the pointer: a vertical line through the plot area
// and the readout in a box beside it, each line after its series' swatch,
// in as many columns as the chart's height needs.
class ChartReadoutItem final : public QGraphicsItem {
public:
    explicit ChartReadoutItem(QGraphicsItem* parent);

    void setFont(const QFont& font) { m_font = font; }
    // The plot, which the cross-hair spans, and the chart, which the box
    // stays inside.
    void setAreas(const QRectF& plot, const QRectF& chart);
    void showAt(qreal x, Readout readout);

    QRectF boundingRect() const override { return m_chartArea; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QFont m_font;
    QRectF m_plotArea;
    QRectF m_chartArea;
    qreal m_x = 0;
    Readout m_readout;
};

}  // namespace rv

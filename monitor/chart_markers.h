#pragma once

#include "monitor/chart_clock.h"
#include "monitor/chart_legend.h"
#include "monitor/chart_readout.h"
#include "trend/trend_sample.h"

#include <QFont>
#include <QGraphicsItem>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace rv {

// What the two markers say: their times and the span between them, then
// for each visible series its polls nearest each marker, the change and
// the rate ("北区 30cm（1）：30.00 → 28.00 %，Δ -2.00 %，-2.00 %/h"); "—"
// where a marker has no reading near it.
struct MarkerReadout {
    QString header;
    std::vector<Readout::Line> lines;

    QString text() const;
};
MarkerReadout MarkersReadoutAt(std::int64_t firstMs, std::int64_t secondMs, const std::vector<ChartSeries>& series,
                               const std::vector<std::optional<TrendSample>>& first,
                               const std::vector<std::optional<TrendSample>>& second, const ChartClock& clock);

// The markers on the plot: a line for each set one, named A and B, and
// once both are set their readout in a box at the plot's top left.
class ChartMarkersItem final : public QGraphicsItem {
public:
    explicit ChartMarkersItem(QGraphicsItem* parent);

    void setFont(const QFont& font) { m_font = font; }
    void setAreas(const QRectF& plot, const QRectF& chart);
    // Where the markers are, in the chart's x (none: not set or off the
    // plot), and what they say (empty header: nothing yet).
    void show(std::array<std::optional<qreal>, 2> xs, MarkerReadout readout);

    QRectF boundingRect() const override { return m_chartArea; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QFont m_font;
    QRectF m_plotArea;
    QRectF m_chartArea;
    std::array<std::optional<qreal>, 2> m_xs;
    MarkerReadout m_readout;
};

}  // namespace rv

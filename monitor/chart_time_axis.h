#pragma once

#include "monitor/chart_clock.h"
#include "trend/time_ticks.h"

#include <QFont>
#include <QGraphicsItem>
#include <QPen>

#include <cstdint>

namespace rv {

// The chart's time axis, drawn under its plot area: grid lines and labels
// on round times of the chart's clock (trend/time_ticks.h), the date under the first tick
// and each new day's when the span crosses midnight or is longer than a
// day, and the axis title. Qt's date-time axis only splits its span evenly,
// which puts ticks on odd seconds.
class ChartTimeAxisItem final : public QGraphicsItem {
public:
    explicit ChartTimeAxisItem(QGraphicsItem* parent);

    void setStyle(const QFont& labels, const QFont& title, const QPen& grid, const QColor& text);
    void setPlotArea(const QRectF& area);
    void setSpan(std::int64_t fromMs, std::int64_t toMs);
    // How the labels read; the title names the clock's offsets.
    void setClock(const ChartClock& clock);
    QString title() const { return m_clock.axisTitle(m_fromMs, m_toMs); }

    // The height under the plot area the axis needs: a line for the
    // labels, another for the dates when there are any, one for the title.
    qreal heightBelow() const;
    // What overhangs the plot area at either side: half a label.
    qreal overhang() const;
    const TimeTicks& ticks() const { return m_ticks; }
    // A tick's label, the date on its second line when it carries one.
    QString label(const TimeTick& tick) const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void chooseTicks();

    QFont m_labelFont;
    QFont m_titleFont;
    QPen m_gridPen;
    QColor m_textColour;
    QRectF m_plotArea;
    std::int64_t m_fromMs = 0;
    std::int64_t m_toMs = 1;
    TimeTicks m_ticks;
    ChartClock m_clock;
};

}  // namespace rv

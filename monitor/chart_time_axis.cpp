/*
 * Lays out and paints a time axis: vertical grid lines through the plot, with labels and a title
 * under it. Changes of area, span or clock go through chooseTicks(), and the ticks it leaves
 * decide both what paint() draws and how much height heightBelow() reports. A caller that reserves
 * room under the plot therefore has to read heightBelow() after setting the span.
 */
#include "monitor/chart_time_axis.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace rv {

namespace {

constexpr qreal kTickLength = 4;
constexpr qreal kGap = 2;
// Fixed texts stand in for real labels when measuring, so the tick spacing does not shift with the
// times on show.
const QString kWidestTime = QStringLiteral("00:00:00");
const QString kWidestDate = QStringLiteral("0000-00-00");

QString dateText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace

ChartTimeAxisItem::ChartTimeAxisItem(QGraphicsItem* parent) : QGraphicsItem(parent) {}

void ChartTimeAxisItem::setStyle(const QFont& labels, const QFont& title, const QPen& grid, const QColor& text)
{
    // The bounding rectangle is computed from both fonts, so this has to precede their change.
    prepareGeometryChange();
    m_labelFont = labels;
    m_titleFont = title;
    m_gridPen = grid;
    m_textColour = text;
    update();
}

void ChartTimeAxisItem::setPlotArea(const QRectF& area)
{
    prepareGeometryChange();
    m_plotArea = area;
    chooseTicks();
}

void ChartTimeAxisItem::setSpan(std::int64_t fromMs, std::int64_t toMs)
{
    m_fromMs = fromMs;
    // At least one millisecond, because paint() divides by the span.
    m_toMs = std::max(toMs, fromMs + 1);
    chooseTicks();
    // The grid over the plot and the labels and title under it move; the
    // strips beside the plot, where the value axis's labels are, hold
    // nothing of this axis and need no repaint at every round.
    update(m_plotArea);
    update(QRectF(m_plotArea.left() - overhang(), m_plotArea.bottom(), m_plotArea.width() + 2 * overhang(),
                  heightBelow()));
}

void ChartTimeAxisItem::setClock(const ChartClock& clock)
{
    m_clock = clock;
    chooseTicks();
    update();
}

void ChartTimeAxisItem::chooseTicks()
{
    // A time's width and half as much again between labels, or a date's
    // and a little.
    const QFontMetricsF metrics(m_labelFont);
    const qreal spacing = std::max(metrics.horizontalAdvance(kWidestTime) * 1.5,
                                   metrics.horizontalAdvance(kWidestDate) + 12);
    // A row of n gaps has n + 1 ticks. With times 50 wide and dates 65, the spacing is the larger
    // of 75 and 77, and a plot of 700 allows 9 + 1 = 10 ticks.
    const int mostTicks = std::max(2, static_cast<int>(m_plotArea.width() / spacing) + 1);
    // The offset at the span's start serves for the whole span, even if the clock's offset changes
    // within it.
    const std::int64_t offsetMs = std::int64_t{m_clock.offsetSecondsAt(m_fromMs)} * 1000;
    m_ticks = ChooseTimeTicks(m_fromMs, m_toMs, mostTicks, offsetMs);
}

QString ChartTimeAxisItem::label(const TimeTick& tick) const
{
    const QDateTime time = m_clock.at(tick.timeMs);
    switch (m_ticks.form) {
    case TickForm::Days:
        return dateText(time);
    case TickForm::Minutes:
    case TickForm::Seconds:
        break;
    }
    QString text = time.toString(m_ticks.form == TickForm::Seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    if (tick.dated)
        text += u'\n' + dateText(time);
    return text;
}

qreal ChartTimeAxisItem::heightBelow() const
{
    const qreal line = std::ceil(QFontMetricsF(m_labelFont).height());
    const bool dated = std::any_of(m_ticks.ticks.begin(), m_ticks.ticks.end(), [](const TimeTick& t) { return t.dated; });
    // With label lines of 15 and a title of 18, this is 41 without dates and 56 with them.
    return kTickLength + kGap + (dated ? 2 : 1) * line + kGap + std::ceil(QFontMetricsF(m_titleFont).height());
}

qreal ChartTimeAxisItem::overhang() const
{
    // Labels are centred on their ticks, so one at the plot's very edge sticks out by half its
    // width.
    return std::ceil(QFontMetricsF(m_labelFont).horizontalAdvance(kWidestDate) / 2) + 2;
}

QRectF ChartTimeAxisItem::boundingRect() const
{
    return m_plotArea.adjusted(-overhang(), 0, overhang(), heightBelow());
}

void ChartTimeAxisItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_plotArea.isEmpty())
        return;
    painter->save();
    const qreal xScale = m_plotArea.width() / static_cast<qreal>(m_toMs - m_fromMs);
    const QFontMetricsF metrics(m_labelFont);
    const qreal line = std::ceil(metrics.height());
    const qreal labelWidth = 2 * overhang();
    painter->setFont(m_labelFont);
    for (const TimeTick& tick : m_ticks.ticks) {
        // Rounding keeps the grid lines on whole pixels. At 600 pixels for 60000 ms, a tick 15000
        // ms in lies 150 from the left.
        const qreal x = std::round(m_plotArea.left() + static_cast<qreal>(tick.timeMs - m_fromMs) * xScale);
        painter->setPen(m_gridPen);
        painter->drawLine(QPointF(x, m_plotArea.top()), QPointF(x, m_plotArea.bottom() + kTickLength));
        painter->setPen(m_textColour);
        // The box has room for two lines whether or not the label has a date; top alignment keeps
        // the times on one level.
        const QRectF box(x - labelWidth / 2, m_plotArea.bottom() + kTickLength + kGap, labelWidth, 2 * line);
        painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop, label(tick));
    }
    QPen axisPen = m_gridPen;
    axisPen.setColor(m_textColour);
    painter->setPen(axisPen);
    painter->drawLine(m_plotArea.bottomLeft(), m_plotArea.bottomRight());
    painter->setFont(m_titleFont);
    const qreal titleHeight = std::ceil(QFontMetricsF(m_titleFont).height());
    // Placed from the bottom of the axis's height, so the title moves up a line when no tick is
    // dated.
    const QRectF titleRect(m_plotArea.left(), m_plotArea.bottom() + heightBelow() - titleHeight, m_plotArea.width(),
                           titleHeight);
    painter->drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop, title());
    painter->restore();
}

}  // namespace rv

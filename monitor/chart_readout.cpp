/*
 * Turns the samples at one moment into lines of text and paints them in a box beside a dashed
 * cross-hair. ReadoutAt builds the content, showAt stores it with the pointer's x and asks for a
 * repaint, and paint works out columns, rows and the box's place anew from the stored areas. The
 * free functions for measuring and drawing a line take the same swatch, which keeps the measured
 * width equal to the drawn one.
 */
#include "monitor/chart_readout.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace rv {

namespace {

constexpr qreal kPadding = 6;
constexpr qreal kOffset = 12;
constexpr ReadoutSwatch kSwatch{16, 4};
constexpr qreal kColumnGap = 14;

}  // namespace

QString Readout::text() const
{
    QString all = time;
    for (const Line& line : lines)
        all += u'\n' + line.text;
    return all;
}

Readout ReadoutAt(std::int64_t timeMs, const std::vector<ChartSeries>& series,
                  const std::vector<std::optional<TrendSample>>& samples, const ChartClock& clock)
{
    Readout readout;
    readout.time = clock.at(timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The shorter list ends the loop: a series past the end of samples gets no line at all, while
    // one whose sample is empty gets the dash.
    for (std::size_t i = 0; i < series.size() && i < samples.size(); ++i) {
        if (!series[i].visible)
            continue;
        const std::optional<TrendSample>& sample = samples[i];
        // The gap test comes before the value is read. Values are stored in hundredths, so 2345
        // reads "23.45 %".
        const QString value = !sample      ? QStringLiteral("—")
                              : sample->gap ? QStringLiteral("无应答")
                                            : QString::number(sample->value / 100.0, 'f', 2) + QStringLiteral(" %");
        readout.lines.push_back({series[i].style, series[i].label + QStringLiteral("：") + value});
    }
    return readout;
}

qreal ReadoutLinesWidth(const QFontMetricsF& metrics, const std::vector<Readout::Line>& lines, ReadoutSwatch swatch)
{
    qreal width = 0;
    for (const Readout::Line& line : lines)
        width = std::max(width, swatch.width + swatch.gap + metrics.horizontalAdvance(line.text));
    return width;
}

void DrawReadoutLine(QPainter* painter, QPointF at, qreal lineHeight, const Readout::Line& line, ReadoutSwatch swatch,
                     qreal textWidth)
{
    // The half puts the swatch's line on a pixel centre, where a one-pixel pen stays sharp: y 10
    // with a line height of 17 gives 18.5.
    const qreal middle = std::floor(at.y() + lineHeight / 2) + 0.5;
    painter->setPen(line.style.pen());
    const std::array<QPointF, 2> ends{QPointF(at.x(), middle), QPointF(at.x() + swatch.width, middle)};
    line.style.drawPolyline(painter, ends.data(), 2);
    painter->setPen(Qt::black);
    painter->drawText(QRectF(at + QPointF(swatch.width + swatch.gap, 0), QSizeF(textWidth, lineHeight)),
                      Qt::AlignLeft | Qt::AlignVCenter, line.text);
}

ChartReadoutItem::ChartReadoutItem(QGraphicsItem* parent) : QGraphicsItem(parent)
{
    setVisible(false);
}

void ChartReadoutItem::setAreas(const QRectF& plot, const QRectF& chart)
{
    // boundingRect() returns m_chartArea, so the scene must be told before that changes or it
    // keeps the old bounds.
    prepareGeometryChange();
    m_plotArea = plot;
    m_chartArea = chart;
}

void ChartReadoutItem::showAt(qreal x, Readout readout)
{
    m_x = x;
    m_readout = std::move(readout);
    setVisible(true);
    // Showing an item that is already visible repaints nothing, so a moved cross-hair needs this.
    update();
}

void ChartReadoutItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setPen(QPen(QColor(0x60, 0x60, 0x60), 1, Qt::DashLine));
    painter->drawLine(QPointF(m_x, m_plotArea.top()), QPointF(m_x, m_plotArea.bottom()));

    const QFontMetricsF metrics(m_font);
    const qreal lineHeight = std::ceil(metrics.height());
    const qreal lineWidth = ReadoutLinesWidth(metrics, m_readout.lines, kSwatch);
    // What is left for series lines after the margins, the padding and the time's line. A chart
    // 200 high with lines of 16 leaves 148, so 9 fit in a column; 20 lines then need 3 columns,
    // evened out to 7 rows.
    const qreal room = m_chartArea.height() - 2 * kOffset - 2 * kPadding - lineHeight;
    const auto perColumn = std::max<std::size_t>(1, static_cast<std::size_t>(room / lineHeight));
    const std::size_t columns = std::max<std::size_t>(1, (m_readout.lines.size() + perColumn - 1) / perColumn);
    // Without lines this is 0, but the loop that divides by rows then does not run.
    const std::size_t rows = (m_readout.lines.size() + columns - 1) / columns;
    const qreal width = std::max(metrics.horizontalAdvance(m_readout.time),
                                 static_cast<qreal>(columns) * (lineWidth + kColumnGap) - kColumnGap);
    QRectF box(0, 0, width + 2 * kPadding, static_cast<qreal>(rows + 1) * lineHeight + 2 * kPadding);
    // Right of the pointer, or left of it when it would leave the chart.
    const qreal left = m_x + kOffset + box.width() <= m_chartArea.right() ? m_x + kOffset : m_x - kOffset - box.width();
    // The outer max wins when the box is larger than the chart: its top left stays inside and the
    // far side runs over.
    box.moveTo(std::max(left, m_chartArea.left()),
               std::max(m_chartArea.top(), std::min(m_plotArea.top() + kOffset, m_chartArea.bottom() - box.height())));
    painter->setPen(QColor(0x90, 0x90, 0x90));
    painter->setBrush(QColor(255, 255, 255, 235));
    painter->drawRect(box);
    painter->setFont(m_font);
    const QPointF origin = box.topLeft() + QPointF(kPadding, kPadding);
    painter->setPen(Qt::black);
    painter->drawText(QRectF(origin, QSizeF(width, lineHeight)), Qt::AlignLeft | Qt::AlignVCenter, m_readout.time);
    painter->setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < m_readout.lines.size(); ++i) {
        const Readout::Line& line = m_readout.lines[i];
        // Lines fill a column downwards before the next begins; the 1 skips the time's line. With
        // 7 rows, index 8 lands in the second column, two lines below the top.
        const QPointF at = origin + QPointF(static_cast<qreal>(i / rows) * (lineWidth + kColumnGap),
                                            static_cast<qreal>(i % rows + 1) * lineHeight);
        DrawReadoutLine(painter, at, lineHeight, line, kSwatch, lineWidth);
    }
    painter->restore();
}

}  // namespace rv

/*
 * Lays out and draws the legend, and finds the entry under a point. layOut turns the labels into
 * one box per series, in series order, and entryAt, swatchRect and paint work from those boxes.
 * Neither setSeries nor setFont renews them, so layOut has to follow a change of labels or font.
 */
#include "monitor/chart_legend.h"

#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <cmath>

namespace rv {

namespace {

constexpr qreal kSwatchWidth = 28;
constexpr qreal kSwatchGap = 5;
constexpr qreal kEntryGap = 16;
constexpr qreal kRowGap = 3;
const QColor kHiddenText(0xA0, 0xA0, 0xA0);

}  // namespace

ChartLegendItem::ChartLegendItem(QGraphicsItem* parent) : QGraphicsItem(parent) {}

void ChartLegendItem::setSeries(const std::vector<ChartSeries>* series)
{
    // The list is borrowed, not copied: it has to stay alive for as long as the item may lay out
    // or paint.
    m_series = series;
    update();
}

void ChartLegendItem::setFont(const QFont& font)
{
    m_font = font;
}

qreal ChartLegendItem::layOut(qreal width)
{
    // Qt must be told before boundingRect changes, and m_width and m_height, both set below, make
    // up that rectangle.
    prepareGeometryChange();
    m_entries.clear();
    m_width = width;
    const QFontMetricsF metrics(m_font);
    const qreal rowHeight = std::ceil(metrics.height()) + kRowGap;
    qreal x = 0;
    qreal y = 0;
    if (m_series)
        for (const ChartSeries& series : *m_series) {
            const qreal entryWidth = kSwatchWidth + kSwatchGap + std::ceil(metrics.horizontalAdvance(series.label));
            // Testing x > 0 keeps an entry wider than the chart from leaving an empty row before
            // it. With width 300 and entries 120 wide, the first two start at 0 and 136; the third
            // would run from 272 to 392, so it opens the next row.
            if (x > 0 && x + entryWidth > width) {
                x = 0;
                y += rowHeight;
            }
            m_entries.emplace_back(x, y, entryWidth, rowHeight);
            x += entryWidth + kEntryGap;
        }
    m_height = m_entries.empty() ? 0 : y + rowHeight;
    update();
    return m_height;
}

std::optional<std::size_t> ChartLegendItem::entryAt(QPointF pos) const
{
    // The index found is also the series' index, hidden ones included; the gap between two entries
    // belongs to neither.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].contains(pos))
            return i;
    return std::nullopt;
}

QRectF ChartLegendItem::swatchRect(std::size_t entry) const
{
    const QRectF& box = m_entries.at(entry);
    // Through a pixel row's middle: a one-pixel line then covers it whole.
    const qreal middle = std::floor(box.center().y()) + 0.5;
    return {box.left(), middle - 2, kSwatchWidth, 4};
}

void ChartLegendItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_series)
        return;
    painter->save();
    painter->setFont(m_font);
    painter->setRenderHint(QPainter::Antialiasing);
    // Bounded by both lists, as the series may have changed in number since the last layOut.
    for (std::size_t i = 0; i < m_entries.size() && i < m_series->size(); ++i) {
        const ChartSeries& series = (*m_series)[i];
        const QRectF swatch = swatchRect(i);
        QPen pen = series.style.pen();
        if (!series.visible) {
            QColor faded = series.style.colour;
            faded.setAlpha(60);
            pen.setColor(faded);
        }
        painter->setPen(pen);
        const std::array<QPointF, 2> ends{QPointF(swatch.left(), swatch.center().y()),
                                          QPointF(swatch.right(), swatch.center().y())};
        series.style.drawPolyline(painter, ends.data(), 2);
        painter->setPen(series.visible ? Qt::black : kHiddenText);
        const QRectF text(swatch.right() + kSwatchGap, m_entries[i].top(),
                          m_entries[i].width() - kSwatchWidth - kSwatchGap, m_entries[i].height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, series.label);
    }
    painter->restore();
}

}  // namespace rv

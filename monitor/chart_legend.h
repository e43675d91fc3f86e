#pragma once

#include "monitor/series_palette.h"

#include <QFont>
#include <QGraphicsItem>
#include <QString>

#include <optional>
#include <vector>

namespace rv {

// A series as the chart shows it: its label (the sensor's name or "地址 N"),
// its style and whether its line is drawn.
struct ChartSeries {
    QString label;
    SeriesStyle style;
    bool visible = true;
};

// The chart's legend, under the time axis: one entry per series (a stretch
// of the line's own pen, then its label), wrapped into as many rows as the
// chart's width needs, so no label is ever cut short. A hidden series'
// entry stays, greyed.
class ChartLegendItem final : public QGraphicsItem {
public:
    explicit ChartLegendItem(QGraphicsItem* parent);

    void setSeries(const std::vector<ChartSeries>* series);
    void setFont(const QFont& font);
    // Lays the entries out in width pixels from the item's left; returns
    // the height they take.
    qreal layOut(qreal width);
    qreal height() const { return m_height; }

    // The entry at pos (item coordinates), if any.
    std::optional<std::size_t> entryAt(QPointF pos) const;
    // Where an entry's swatch is drawn (item coordinates).
    QRectF swatchRect(std::size_t entry) const;

    QRectF boundingRect() const override { return {0, 0, m_width, m_height}; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const std::vector<ChartSeries>* m_series = nullptr;
    QFont m_font;
    std::vector<QRectF> m_entries;
    qreal m_width = 0;
    qreal m_height = 0;
};

}  // namespace rv

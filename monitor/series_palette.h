#pragma once

#include <QColor>
#include <QList>
#include <QPen>
#include <QPointF>

class QPainter;

#include <cstddef>

namespace rv {

// How one series of the chart is drawn. The line, its legend entry and its
// swatch in the statistics table all take their pen from here, so they
// cannot disagree.
struct SeriesStyle {
    QColor colour;
    QList<qreal> dashes;  // in pixels; empty for a solid line

    // A one-pixel cosmetic pen in the colour, with the dashes.
    QPen pen() const;
    // The line through points, with the painter's pen set to pen(): drawn
    // smooth, then again without antialiasing, which gives it a core of
    // whole pixels in the colour itself (a smooth one-pixel line alone,
    // lying between pixel rows, is all half tones: black shows as grey).
    // Both are one-pixel lines, which the raster engine draws without
    // stroking a path, many times cheaper than a wider pen.
    void drawPolyline(QPainter* painter, const QPointF* points, int count) const;
    friend bool operator==(const SeriesStyle&, const SeriesStyle&) = default;
};

// Colours enough for a line of 20 sensors told apart on white; beyond them
// the colours come round again with another dash pattern, so no two of
// the 250 addresses a line can hold are drawn alike.
inline constexpr std::size_t kSeriesColours = 20;

// The style of the series at index (legend order).
SeriesStyle SeriesStyleAt(std::size_t index);

}  // namespace rv

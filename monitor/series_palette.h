#pragma once

#include <QColor>
#include <QList>
#include <QPen>

#include <cstddef>

namespace rv {

// How one series of the chart is drawn. The line, its legend entry and its
// swatch in the statistics table all take their pen from here, so they
// cannot disagree.
struct SeriesStyle {
    QColor colour;
    QList<qreal> dashes;  // in pen widths; empty for a solid line

    QPen pen() const;
    friend bool operator==(const SeriesStyle&, const SeriesStyle&) = default;
};

// Colours enough for a line of 20 sensors told apart on white; beyond them
// the colours come round again with another dash pattern, so no two of
// the 250 addresses a line can hold are drawn alike.
inline constexpr std::size_t kSeriesColours = 20;

// The style of the series at index (legend order).
SeriesStyle SeriesStyleAt(std::size_t index);

}  // namespace rv

#include "monitor/series_palette.h"

#include <array>
#include <initializer_list>

namespace rv {

namespace {

// Okabe-Ito's first seven (told apart with the common forms of colour
// blindness), then thirteen picked one at a time as the colour farthest (in
// CIELAB) from those already taken, among colours dark enough to read as a
// thin line on white.
constexpr std::array<QRgb, kSeriesColours> kColours{
    0x0072B2, 0xD55E00, 0x009E73, 0xCC79A7, 0xE69F00, 0x56B4E9, 0x000000, 0x0000FF, 0xFF00DD, 0x00BB00,
    0x552299, 0xFF0066, 0x555500, 0x771122, 0xCC9977, 0x99AA11, 0xCC88FF, 0x556666, 0xAA44FF, 0x553366,
};

// Dash patterns (dash, space, ...) in pen widths; 13 of them with the 20
// colours cover every address.
const std::array<std::initializer_list<qreal>, 13> kDashes{{
    {}, {4, 2}, {1, 2}, {4, 2, 1, 2}, {4, 2, 1, 2, 1, 2}, {8, 3}, {8, 3, 1, 3},
    {2, 4}, {8, 3, 2, 3}, {12, 4}, {12, 4, 1, 4}, {6, 6}, {1, 4},
}};

// Two pixels: a one-pixel line drawn between pixel rows is all half tones,
// its colour found nowhere; a two-pixel one keeps its colour at its core.
constexpr qreal kLineWidth = 2;

}  // namespace

QPen SeriesStyle::pen() const
{
    QPen pen(colour, kLineWidth);
    pen.setCosmetic(true);
    if (!dashes.isEmpty())
        pen.setDashPattern(dashes);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

SeriesStyle SeriesStyleAt(std::size_t index)
{
    SeriesStyle style;
    style.colour = QColor(kColours[index % kColours.size()]);
    style.dashes = QList<qreal>(kDashes[(index / kColours.size()) % kDashes.size()]);
    return style;
}

}  // namespace rv

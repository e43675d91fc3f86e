#include "monitor/series_palette.h"

#include <QPainter>

#include <array>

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

// Dash patterns (dash, space, ...) in pixels, the first solid; 13 of them
// with the 20 colours cover every address.
struct Dashes {
    std::array<qreal, 6> lengths;
    qsizetype count;
};
constexpr std::array<Dashes, 13> kDashes{{
    {{}, 0},
    {{8, 4}, 2},
    {{2, 4}, 2},
    {{8, 4, 2, 4}, 4},
    {{8, 4, 2, 4, 2, 4}, 6},
    {{16, 6}, 2},
    {{16, 6, 2, 6}, 4},
    {{4, 8}, 2},
    {{16, 6, 4, 6}, 4},
    {{24, 8}, 2},
    {{24, 8, 2, 8}, 4},
    {{12, 12}, 2},
    {{2, 8}, 2},
}};

}  // namespace

QPen SeriesStyle::pen() const
{
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    if (!dashes.isEmpty())
        pen.setDashPattern(dashes);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void SeriesStyle::drawPolyline(QPainter* painter, const QPointF* points, int count) const
{
    const bool smooth = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawPolyline(points, count);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->drawPolyline(points, count);
    painter->setRenderHint(QPainter::Antialiasing, smooth);
}

SeriesStyle SeriesStyleAt(std::size_t index)
{
    SeriesStyle style;
    style.colour = QColor(kColours[index % kColours.size()]);
    const Dashes& dashes = kDashes[(index / kColours.size()) % kDashes.size()];
    style.dashes = QList<qreal>(dashes.lengths.begin(), dashes.lengths.begin() + dashes.count);
    return style;
}

}  // namespace rv

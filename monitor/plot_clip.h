#pragma once

#include <QPolygonF>
#include <QRectF>

#include <span>
#include <vector>

namespace rv {

// The parts of a polyline inside rect, each as its own polyline, cut where
// the line crosses the rect's edges. Painting clips too, but an SVG
// written by QSvgGenerator keeps no clip: a line beyond a fixed value axis
// would cross the axis, the title and the legend there.
std::vector<QPolygonF> ClipPolyline(std::span<const QPointF> points, const QRectF& rect);

}  // namespace rv

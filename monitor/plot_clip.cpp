#include "monitor/plot_clip.h"

#include <array>
#include <optional>
#include <utility>

namespace rv {

namespace {

// The part of the segment a-b inside rect (Liang and Barsky's test), none
// when it misses it.
std::optional<std::pair<QPointF, QPointF>> clipSegment(QPointF a, QPointF b, const QRectF& rect)
{
    const qreal dx = b.x() - a.x();
    const qreal dy = b.y() - a.y();
    qreal enter = 0;
    qreal leave = 1;
    const std::array<std::pair<qreal, qreal>, 4> edges{{{-dx, a.x() - rect.left()},
                                                         {dx, rect.right() - a.x()},
                                                         {-dy, a.y() - rect.top()},
                                                         {dy, rect.bottom() - a.y()}}};
    for (const auto& [p, q] : edges) {
        if (p == 0) {
            if (q < 0)
                return std::nullopt;
            continue;
        }
        const qreal t = q / p;
        if (p < 0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
        if (enter > leave)
            return std::nullopt;
    }
    return std::pair{QPointF(a.x() + enter * dx, a.y() + enter * dy), QPointF(a.x() + leave * dx, a.y() + leave * dy)};
}

}  // namespace

std::vector<QPolygonF> ClipPolyline(std::span<const QPointF> points, const QRectF& rect)
{
    std::vector<QPolygonF> parts;
    if (points.size() == 1) {
        if (rect.contains(points.front()))
            parts.push_back(QPolygonF{points.front()});
        return parts;
    }
    bool open = false;  // the last part goes on from the last point
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto inside = clipSegment(points[i - 1], points[i], rect);
        if (!inside) {
            open = false;
            continue;
        }
        if (!open || parts.back().back() != inside->first)
            parts.push_back(QPolygonF{inside->first});
        parts.back().append(inside->second);
        // A segment cut short at its end leaves the rect there.
        open = inside->second == points[i];
    }
    return parts;
}

}  // namespace rv

/*
 * Words the comparison of two markers and draws it over the plot. MarkersReadoutAt builds a header
 * and one line per visible series from the samples at A and B; show stores that readout with the
 * markers' x positions, and paint draws the lines, their letters and the box from what is stored.
 * setAreas supplies the plot rectangle that paint places everything by, so it has to be kept
 * current when the layout changes.
 */
#include "monitor/chart_markers.h"

#include "trend/marker_difference.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace rv {

namespace {

constexpr qreal kPadding = 6;
constexpr qreal kOffset = 8;
constexpr ReadoutSwatch kSwatch{18, 6};
const QColor kMarkerColour(0x20, 0x20, 0x20);

QString percentText(std::int32_t hundredths)
{
    return QString::number(hundredths / 100.0, 'f', 2);
}

QString signedText(double value)
{
    // A minus comes with the number itself, so just the plus is added; zero gets one too and reads
    // +0.00.
    return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value, 'f', 2);
}

// "1:30:05", "2 天 3:00:00".
QString spanText(std::int64_t ms)
{
    // The sign is dropped, so the markers may stand in either order: 5,405,000 ms and its negative
    // both give 5405 s, read as 1:30:05. Part seconds are cut off, not rounded.
    const std::int64_t seconds = std::llabs(ms) / 1000;
    const std::int64_t days = seconds / 86'400;
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds % 86'400 / 3600)
                             .arg(seconds % 3600 / 60, 2, 10, QChar(u'0'))
                             .arg(seconds % 60, 2, 10, QChar(u'0'));
    // 183,600 s is 2 days and 10,800 s over, so the hours restart at 3 instead of running on to
    // 51.
    return days > 0 ? QStringLiteral("%1 天 %2").arg(days).arg(time) : time;
}

}  // namespace

QString MarkerReadout::text() const
{
    QString all = header;
    for (const Readout::Line& line : lines)
        all += u'\n' + line.text;
    return all;
}

MarkerReadout MarkersReadoutAt(std::int64_t firstMs, std::int64_t secondMs, const std::vector<ChartSeries>& series,
                               const std::vector<std::optional<TrendSample>>& first,
                               const std::vector<std::optional<TrendSample>>& second, const ChartClock& clock)
{
    const QString full = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime a = clock.at(firstMs);
    const QDateTime b = clock.at(secondMs);
    MarkerReadout readout;
    // B's date is left out when it falls on A's day by this clock, which keeps the header short.
    readout.header = QStringLiteral("A %1 · B %2 · Δt %3")
                         .arg(a.toString(full), b.toString(a.date() == b.date() ? QStringLiteral("HH:mm:ss") : full),
                              spanText(secondMs - firstMs));
    // The three lists run in parallel by series index, and the shortest one bounds the loop.
    for (std::size_t i = 0; i < series.size() && i < first.size() && i < second.size(); ++i) {
        if (!series[i].visible)
            continue;
        // The time difference keeps its sign here, unlike in the header: a B placed before A
        // passes a negative duration.
        const MarkerDifference difference = DifferenceBetween(first[i], second[i], secondMs - firstMs);
        const auto value = [](const std::optional<std::int32_t>& v) { return v ? percentText(*v) : QStringLiteral("—"); };
        QString text = series[i].label + QStringLiteral("：") + value(difference.first) + QStringLiteral(" → ") +
                       value(difference.second) + QStringLiteral(" %");
        // The change is in hundredths, so 350 reads +3.50, while the rate below is used undivided.
        // Either part is left out when it has no value, but the line itself stays, with a dash for
        // a missing reading.
        if (difference.change)
            text += QStringLiteral("，Δ %1 %").arg(signedText(*difference.change / 100.0));
        if (difference.percentPerHour)
            text += QStringLiteral("，%1 %/h").arg(signedText(*difference.percentPerHour));
        readout.lines.push_back({series[i].style, text});
    }
    return readout;
}

ChartMarkersItem::ChartMarkersItem(QGraphicsItem* parent) : QGraphicsItem(parent) {}

void ChartMarkersItem::setAreas(const QRectF& plot, const QRectF& chart)
{
    // Called while the old areas are still stored, as Qt wants notice before an item's bounds
    // change.
    prepareGeometryChange();
    m_plotArea = plot;
    m_chartArea = chart;
}

void ChartMarkersItem::show(std::array<std::optional<qreal>, 2> xs, MarkerReadout readout)
{
    // Without markers, before and after, nothing is drawn: the chart is
    // drawn again at every round, and an update here would repaint all of
    // it, legend and axes included, not just the lines that moved.
    const auto empty = [](const std::array<std::optional<qreal>, 2>& at, const MarkerReadout& says) {
        return !at[0] && !at[1] && says.header.isEmpty();
    };
    // Worked out before the members are overwritten: when the last marker is taken away, the old
    // state still calls for one repaint to erase it.
    const bool nothingEither = empty(m_xs, m_readout) && empty(xs, readout);
    m_xs = xs;
    m_readout = std::move(readout);
    if (!nothingEither)
        update();
}

void ChartMarkersItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setFont(m_font);
    const QFontMetricsF metrics(m_font);
    const qreal lineHeight = std::ceil(metrics.height());
    for (std::size_t i = 0; i < m_xs.size(); ++i) {
        if (!m_xs[i])
            continue;
        painter->setPen(QPen(kMarkerColour, 1.5));
        painter->drawLine(QPointF(*m_xs[i], m_plotArea.top()), QPointF(*m_xs[i], m_plotArea.bottom()));
        // The slot decides the letter, so a marker standing alone in the second slot is still
        // drawn as B.
        const QString name = i == 0 ? QStringLiteral("A") : QStringLiteral("B");
        // Starts 3 pixels right of the line so that the white backing doesn't cover it, and sits
        // just above the plot's bottom edge.
        const QRectF tag(*m_xs[i] + 3, m_plotArea.bottom() - lineHeight - 2, metrics.horizontalAdvance(name) + 4,
                         lineHeight);
        painter->fillRect(tag, QColor(255, 255, 255, 220));
        painter->drawText(tag, Qt::AlignCenter, name);
    }
    if (!m_readout.header.isEmpty()) {
        // Wide enough for the header and for the longest line with its swatch; the rows below are
        // drawn to this same width.
        const qreal width =
            std::max(metrics.horizontalAdvance(m_readout.header), ReadoutLinesWidth(metrics, m_readout.lines, kSwatch));
        // One row more than there are lines, for the header: three lines at a height of 16 give 4
        // * 16 + 12 = 76.
        const QRectF box(m_plotArea.left() + kOffset, m_plotArea.top() + kOffset, width + 2 * kPadding,
                         static_cast<qreal>(m_readout.lines.size() + 1) * lineHeight + 2 * kPadding);
        painter->setPen(QColor(0x90, 0x90, 0x90));
        painter->setBrush(QColor(255, 255, 255, 235));
        // The frame is cut to the plot so that it can't spill over the axes; the text is still
        // placed from the uncut box.
        painter->drawRect(box.intersected(m_plotArea));
        const QPointF origin = box.topLeft() + QPointF(kPadding, kPadding);
        painter->setPen(Qt::black);
        painter->drawText(QRectF(origin, QSizeF(width, lineHeight)), Qt::AlignLeft | Qt::AlignVCenter, m_readout.header);
        painter->setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < m_readout.lines.size(); ++i) {
            // Row 0 is the header's, so line i goes into row i + 1.
            const QPointF at = origin + QPointF(0, static_cast<qreal>(i + 1) * lineHeight);
            DrawReadoutLine(painter, at, lineHeight, m_readout.lines[i], kSwatch, width);
        }
    }
    painter->restore();
}

}  // namespace rv

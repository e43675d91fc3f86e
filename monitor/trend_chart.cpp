/*
 * Draws sensor trends over a Qt chart that supplies the value axis and the plot area, while lines,
 * time axis, legend, readout and markers are separate graphics items. A frame given to draw sets
 * the scales and hands over the lines in milliseconds and percent, which TrendLinesItem maps to
 * pixels as it paints. Mouse and wheel choose a time span, but that only stores it and emits
 * spanChanged; the picture moves with the next draw. m_frame keeps the last drawn scales, from
 * which pixels are turned back into times.
 */
#include "monitor/trend_chart.h"

#include "monitor/chart_axis_menu.h"
#include "monitor/chart_markers.h"
#include "monitor/chart_readout.h"
#include "monitor/chart_time_axis.h"
#include "monitor/plot_clip.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRubberBand>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace rv {

namespace {

// The fewest columns reported, for a plot that is still tiny or not laid out.
constexpr std::size_t kLeastColumns = 100;
constexpr qreal kDotRadius = 2.5;
constexpr qreal kMargin = 4;
// The legend's inset from the chart's sides, inside its rounded background.
constexpr qreal kLegendInset = 16;
// A wheel notch shows this share of the span.
constexpr double kZoomPerNotch = 0.8;
// The shortest span that can be chosen, so zooming in stops at one second.
constexpr std::int64_t kLeastSpanMs = 1000;
// A zoom drag narrower than this many pixels counts as a click.
constexpr int kLeastRubberBand = 4;
// The readout looks this far beyond the ends of a history, in pixels.
constexpr qreal kReadoutReach = 8;

}  // namespace

TrendLinesItem::TrendLinesItem(QChart* chart) : QGraphicsItem(chart)
{
    // Above the grid, below the legend.
    setZValue(chart->zValue() + 5);
}

void TrendLinesItem::setSeries(const std::vector<ChartSeries>* series)
{
    m_series = series;
    update();
}

void TrendLinesItem::setLines(std::vector<std::vector<std::vector<QPointF>>> lines)
{
    m_lines = std::move(lines);
    update();
}

void TrendLinesItem::setBands(std::vector<ChartBand> bands)
{
    m_bands = std::move(bands);
    update();
}

void TrendLinesItem::setEmphasis(std::vector<bool> marked, std::optional<std::size_t> focus)
{
    m_marked = std::move(marked);
    m_focus = focus;
    update();
}

// Both ranges are kept wider than zero, at least 1 ms and 0.01 %, because paint divides by them.
void TrendLinesItem::setRanges(qreal fromMs, qreal toMs, qreal low, qreal high)
{
    m_fromMs = fromMs;
    m_toMs = std::max(toMs, fromMs + 1);
    m_low = low;
    m_high = std::max(high, low + 0.01);
    update();
}

void TrendLinesItem::setPlotArea(const QRectF& area)
{
    // Qt needs this call before the geometry changes, or the scene would go on using the item's
    // old bounds.
    prepareGeometryChange();
    m_plotArea = area;
}

void TrendLinesItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_series)
        return;
    // Pixels per millisecond and per percent. With a plot 600 pixels wide and a span of 60 000 ms
    // the scale is 0.01, so a point 15 000 ms after the start lies 150 pixels from the left.
    // Values are measured up from the bottom, since y grows downwards.
    const qreal xScale = m_plotArea.width() / (m_toMs - m_fromMs);
    const qreal yScale = m_plotArea.height() / (m_high - m_low);
    const auto map = [&](QPointF p) {
        return QPointF(m_plotArea.left() + (p.x() - m_fromMs) * xScale,
                       m_plotArea.bottom() - (p.y() - m_low) * yScale);
    };
    painter->save();
    painter->setClipRect(m_plotArea);
    for (const ChartBand& band : m_bands) {
        const qreal top = m_plotArea.bottom() - (band.high - m_low) * yScale;
        const qreal bottom = m_plotArea.bottom() - (band.low - m_low) * yScale;
        // Bands reach far beyond the axis, so each is cut to the plot here as well, which also
        // holds for a painter that keeps no clip. One wholly outside the plot becomes empty and
        // paints nothing.
        painter->fillRect(QRectF(m_plotArea.left(), top, m_plotArea.width(), bottom - top).intersected(m_plotArea),
                          band.colour);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    // An empty m_focus equals no index, and m_marked may be shorter than the series: a sensor
    // beyond its end is simply not marked.
    const auto emphasised = [this](std::size_t i) { return i == m_focus || (i < m_marked.size() && m_marked[i]); };
    // The focused line is held back and painted last, so that no other line covers it. Both sizes
    // bound the loop because new sensors may have no lines yet.
    for (std::size_t i = 0; i < m_series->size() && i < m_lines.size(); ++i)
        if (i != m_focus)
            paintLine(painter, i, emphasised(i), map);
    if (m_focus && *m_focus < m_series->size() && *m_focus < m_lines.size())
        paintLine(painter, *m_focus, true, map);
    painter->restore();
}

void TrendLinesItem::paintLine(QPainter* painter, std::size_t i, bool emphasised,
                               const std::function<QPointF(QPointF)>& map)
{
    // The wash under an emphasised line is wide and pale enough that the
    // line's own pen (and its dashes) still shows on it.
    constexpr qreal kWashWidth = 6;
    constexpr int kWashAlpha = 90;
    constexpr qreal kEdgeMark = 7;
    const ChartSeries& series = (*m_series)[i];
    if (!series.visible)
        return;
    QList<QPointF> pixels;
    std::optional<QPointF> last;
    // Each entry is an unbroken piece of the sensor's line; nothing is drawn across the gap
    // between two pieces.
    for (const std::vector<QPointF>& line : m_lines[i]) {
        pixels.resize(static_cast<qsizetype>(line.size()));
        for (std::size_t k = 0; k < line.size(); ++k)
            pixels[static_cast<qsizetype>(k)] = map(line[k]);
        if (pixels.isEmpty())
            continue;
        last = pixels.back();
        // A piece of a single point has no length to stroke, so it is shown as a dot, and only
        // when its centre is inside the plot.
        if (line.size() == 1) {
            if (m_plotArea.contains(pixels.front())) {
                painter->setPen(series.style.pen());
                painter->setBrush(series.style.colour);
                painter->drawEllipse(pixels.front(), kDotRadius, kDotRadius);
            }
            continue;
        }
        // Cut by hand only where the line leaves the plot (a fixed value
        // axis), for the pictures whose painters keep no clip.
        std::vector<QPolygonF> parts;
        if (m_plotArea.contains(QPolygonF(pixels).boundingRect()))
            parts.emplace_back(pixels);
        else
            parts = ClipPolyline(pixels, m_plotArea);
        // The wash goes down before the line itself, which would otherwise be tinted by it.
        if (emphasised) {
            QColor wash = series.style.colour;
            wash.setAlpha(kWashAlpha);
            painter->setPen(QPen(wash, kWashWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(wash);
            for (const QPolygonF& part : parts)
                painter->drawPolyline(part.constData(), static_cast<int>(part.size()));
        }
        painter->setPen(series.style.pen());
        painter->setBrush(series.style.colour);
        for (const QPolygonF& part : parts)
            series.style.drawPolyline(painter, part.constData(), static_cast<int>(part.size()));
    }
    if (!emphasised || !last)
        return;
    // A mark at the right edge, pointing at the line's last value: where to
    // look for it among many.
    const qreal y = std::clamp(last->y(), m_plotArea.top(), m_plotArea.bottom());
    const qreal x = m_plotArea.right();
    const std::array<QPointF, 3> mark{QPointF(x, y), QPointF(x - kEdgeMark, y - kEdgeMark / 1.6),
                                      QPointF(x - kEdgeMark, y + kEdgeMark / 1.6)};
    painter->setPen(QPen(series.style.colour.darker(130), 1));
    painter->setBrush(series.style.colour);
    painter->drawPolygon(mark.data(), static_cast<int>(mark.size()));
}

TrendChartView::TrendChartView(QWidget* parent)
    // The view owns the chart, the chart the axis and the items. (A chart
    // handed over later by setChart would orphan the view's default one.)
    : QChartView(new QChart, parent), m_chart(chart()), m_valueAxis(new QValueAxis(m_chart)),
      m_lines(new TrendLinesItem(m_chart)), m_timeAxis(new ChartTimeAxisItem(m_chart)),
      m_legend(new ChartLegendItem(m_chart)), m_readout(new ChartReadoutItem(m_chart)),
      m_markersItem(new ChartMarkersItem(m_chart)),
      m_rubberBand(new QRubberBand(QRubberBand::Rectangle, viewport()))
{
    setRenderHint(QPainter::Antialiasing);
    // The readout follows the pointer with no button held, which needs move events at all times.
    setMouseTracking(true);
    // Qt's legend elides its labels and takes its colours from the theme
    // when a series is added; ours draws from the series' own styles.
    m_chart->legend()->hide();
    m_valueAxis->setTitleText(QStringLiteral("水分含量 (%)"));
    m_valueAxis->setLabelFormat(QStringLiteral("%.2f"));
    // Dynamic ticks stand at an anchor and a fixed interval from it; draw sets both to suit the
    // frame and the room.
    m_valueAxis->setTickType(QValueAxis::TicksDynamic);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_timeAxis->setStyle(m_valueAxis->labelsFont(), m_valueAxis->titleFont(), m_valueAxis->gridLinePen(),
                         m_valueAxis->labelsBrush().color());
    // Above the chart's own z value the time axis is at 4, the lines at 5, the markers at 8 and
    // the readout at 10, so the readout is never hidden by a line or a marker.
    m_timeAxis->setZValue(m_chart->zValue() + 4);
    m_legend->setFont(m_valueAxis->labelsFont());
    m_legend->setSeries(&m_series);
    // The lines item keeps the address of m_series, not a copy. A change of visibility therefore
    // needs only a repaint, and the vector has to be refilled in place.
    m_lines->setSeries(&m_series);
    m_readout->setFont(m_valueAxis->labelsFont());
    m_readout->setZValue(m_chart->zValue() + 10);
    m_markersItem->setFont(m_valueAxis->labelsFont());
    m_markersItem->setZValue(m_chart->zValue() + 8);
    // The marker keys need the keyboard: a click on the chart gives it.
    setFocusPolicy(Qt::ClickFocus);
    // The lines get their plot area through this signal alone, so it is connected before the first
    // layOut. Marker positions are worked out in pixels from the same area and have to be found
    // anew.
    connect(m_chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        m_lines->setPlotArea(area);
        m_timeAxis->setPlotArea(area);
        m_readout->setAreas(area, QRectF(QPointF(0, 0), m_chart->size()));
        m_markersItem->setAreas(area, QRectF(QPointF(0, 0), m_chart->size()));
        showMarkers();
    });
    layOut();

    // An empty frame that ends now gives the axes a valid span before any data arrives.
    TrendFrame empty;
    empty.toMs = QDateTime::currentMSecsSinceEpoch();
    empty.fromMs = empty.toMs - kRecentMs;
    draw(empty);
}

TrendChartView::~TrendChartView() = default;

// Makes room below the plot for the time axis and the legend, by way of the chart's margins. With
// an axis of 30 pixels and a legend of 20 the bottom margin is 30 + 20 + 8 + 8 = 66, and the
// legend's top lies 4 + 8 + 20 = 32 above the chart's lower edge. That leaves 12 pixels under the
// legend and 4 between it and the axis.
void TrendChartView::layOut()
{
    const qreal width = m_chart->size().width() - 2 * kLegendInset;
    // The legend comes first, as its height depends on the width it may use. The floor of 100
    // covers a chart that has no size yet.
    const qreal legendHeight = m_legend->layOut(std::max<qreal>(width, 100));
    const qreal side = m_timeAxis->overhang();
    const QMargins margins(static_cast<int>(kMargin), static_cast<int>(kMargin), static_cast<int>(side),
                           static_cast<int>(std::ceil(m_timeAxis->heightBelow() + legendHeight + 2 * kMargin + kLegendInset / 2)));
    // Set only when changed, since new margins make the chart lay itself out again.
    if (m_chart->margins() != margins)
        m_chart->setMargins(margins);
    m_legend->setPos(kLegendInset, m_chart->size().height() - kMargin - kLegendInset / 2 - legendHeight);
}

void TrendChartView::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    layOut();
}

// Starts over for a new set of sensors: old lines would otherwise be painted in the new sensors'
// styles. The chosen span is dropped without spanChanged, and m_frame keeps its span until the
// next draw.
void TrendChartView::setSensors(const std::vector<std::uint8_t>& addresses)
{
    m_series.clear();
    for (std::size_t i = 0; i < addresses.size(); ++i)
        m_series.push_back({QStringLiteral("地址 %1").arg(addresses[i]), SeriesStyleAt(i), true});
    m_lines->setLines({});
    m_chosen.reset();
    m_markers = {};
    showMarkers();
    m_legend->setSeries(&m_series);
    layOut();
}

void TrendChartView::setSeriesLabel(std::size_t i, const QString& label)
{
    m_series.at(i).label = label;
    // A longer or shorter label can change the legend's height, and with it the bottom margin.
    layOut();
}

// An index beyond the sensors throws, from at. The lines stay stored while hidden, so showing them
// again needs no new frame.
void TrendChartView::setSeriesVisible(std::size_t i, bool visible)
{
    if (m_series.at(i).visible == visible)
        return;
    m_series[i].visible = visible;
    m_lines->update();
    m_legend->update();
    // Both readouts leave hidden sensors out, so they are built again before the change is
    // announced.
    if (m_pointerX)
        showReadout(*m_pointerX);
    showMarkers();
    emit seriesVisibilityChanged(i, visible);
}

QIcon TrendChartView::swatch(std::size_t i) const
{
    const ChartSeries& series = m_series.at(i);
    QPixmap picture(24, 12);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QPen pen = series.style.pen();
    // A hidden sensor keeps its swatch, faded, so its line can still be told by colour and dashes.
    if (!series.visible) {
        QColor faded = series.style.colour;
        faded.setAlpha(60);
        pen.setColor(faded);
    }
    painter.setPen(pen);
    const std::array<QPointF, 2> ends{QPointF(0, 6.5), QPointF(24, 6.5)};
    series.style.drawPolyline(&painter, ends.data(), 2);
    return QIcon(picture);
}

void TrendChartView::setClock(const ChartClock& clock)
{
    m_clock = clock;
    m_timeAxis->setClock(clock);
}

void TrendChartView::setLogOffsets(std::optional<LogOffsets> offsets)
{
    m_logOffsets = std::move(offsets);
    useLogClock(true);
}

// Without log offsets the default clock is used even when the log's is asked for, so clearing the
// offsets also brings the default back. The readout is rebuilt because its text is made with the
// clock.
void TrendChartView::useLogClock(bool use)
{
    setClock(use && m_logOffsets ? ChartClock(*m_logOffsets) : ChartClock());
    if (m_pointerX)
        showReadout(*m_pointerX);
}

// Only stores and announces the choice; the scales on screen are those of the last frame until
// draw is called again.
void TrendChartView::setAxes(const ChartAxes& axes)
{
    if (m_axes == axes)
        return;
    m_axes = axes;
    emit spanChanged();
}

void TrendChartView::setBands(std::vector<ChartBand> bands)
{
    m_lines->setBands(std::move(bands));
}

void TrendChartView::setEmphasis(std::vector<bool> marked, std::optional<std::size_t> focus)
{
    m_lines->setEmphasis(std::move(marked), focus);
}

// The frame counts in hundredths of a percent, so a low of 1250 puts the axis at 12.50. Axis
// values are set only when they differ, to spare the chart needless work on frames that merely
// move in time.
void TrendChartView::draw(const TrendFrame& frame)
{
    const qreal low = frame.low / 100.0;
    const qreal high = frame.high / 100.0;
    if (m_valueAxis->min() != low || m_valueAxis->max() != high)
        m_valueAxis->setRange(low, high);
    // Every step of the frame's scale while its labels have room (Qt cuts
    // crowded ones short to "..."), else every second, fifth or tenth.
    const qreal step = (high - low) / std::max(1, frame.ticks - 1);
    const qreal stepPixels = m_chart->plotArea().height() / std::max(1, frame.ticks - 1);
    const qreal leastPixels = 1.5 * QFontMetricsF(m_valueAxis->labelsFont()).height();
    qreal interval = step;
    // Takes the first multiple with room for the labels. Say 0 to 10 % has 11 ticks on 200 pixels
    // and the font is 16 high: a step is 1 % or 20 pixels, under the 24 needed, so the interval
    // becomes 2 %. That gives 40 pixels, and 5 and 10 are passed over. Ten steps is the limit,
    // however low the plot.
    for (const qreal every : {2.0, 5.0, 10.0})
        if (stepPixels * interval / step < leastPixels)
            interval = step * every;
    if (m_valueAxis->tickAnchor() != low)
        m_valueAxis->setTickAnchor(low);
    if (m_valueAxis->tickInterval() != interval)
        m_valueAxis->setTickInterval(interval);
    // The height is read before the new span is set, because that span may need more or less room
    // for its labels; only a real difference is worth another layout.
    const qreal axisHeight = m_timeAxis->heightBelow();
    m_timeAxis->setSpan(frame.fromMs, frame.toMs);
    if (m_timeAxis->heightBelow() != axisHeight)
        layOut();
    m_lines->setRanges(static_cast<qreal>(frame.fromMs), static_cast<qreal>(frame.toMs), low, high);
    std::vector<std::vector<std::vector<QPointF>>> lines;
    // The nesting is sensor, unbroken piece, point. A pieceless sensor still gets its empty entry,
    // so the indices match m_series.
    for (std::size_t i = 0; i < m_series.size() && i < frame.lines.size(); ++i) {
        std::vector<std::vector<QPointF>>& series = lines.emplace_back();
        series.reserve(frame.lines[i].size());
        for (const TrendPolyline& line : frame.lines[i]) {
            std::vector<QPointF>& points = series.emplace_back();
            points.reserve(line.size());
            // Milliseconds since the epoch fit a double exactly, so nothing is lost in the
            // conversion; a value of 1234 becomes 12.34.
            for (TrendPoint point : line)
                points.emplace_back(static_cast<qreal>(point.timeMs), point.value / 100.0);
        }
    }
    m_lines->setLines(std::move(lines));
    // The axes are kept; the lines are the item's.
    m_frame.fromMs = frame.fromMs;
    m_frame.toMs = frame.toMs;
    m_frame.low = frame.low;
    m_frame.high = frame.high;
    m_frame.ticks = frame.ticks;
    // Comes after m_frame has the new span, through which the pointer's place is turned into a
    // time. A pointer at rest stands over a later time once the live view has moved on.
    if (m_pointerX)
        showReadout(*m_pointerX);
    showMarkers();
}

std::size_t TrendChartView::columns() const
{
    const auto width = static_cast<std::size_t>(m_chart->plotArea().width());
    return std::max(width, kLeastColumns);
}

ChartSpan TrendChartView::shownSpan() const
{
    return {m_frame.fromMs, m_frame.toMs};
}

void TrendChartView::showLive()
{
    // An empty m_chosen means the live view, so there is nothing to announce.
    if (!m_chosen)
        return;
    m_chosen.reset();
    emit spanChanged();
}

// Widens a span that is too short, or reversed, to one second about its middle: 10 000 to 10 400
// has its middle at 10 200 and becomes 9 700 to 10 700. Choosing the same span again emits
// nothing.
void TrendChartView::chooseSpan(ChartSpan span)
{
    if (span.toMs - span.fromMs < kLeastSpanMs) {
        const std::int64_t middle = span.fromMs + (span.toMs - span.fromMs) / 2;
        span = {middle - kLeastSpanMs / 2, middle + kLeastSpanMs / 2};
    }
    if (m_chosen == span)
        return;
    m_chosen = span;
    emit spanChanged();
}

// The plot in the viewport's coordinates, the ones mouse events use; m_chart->plotArea() is in the
// chart's own.
QRectF TrendChartView::plotArea() const
{
    return mapFromScene(m_chart->mapToScene(m_chart->plotArea())).boundingRect();
}

QRectF TrendChartView::legendSwatch(std::size_t i) const
{
    return mapFromScene(m_legend->mapToScene(m_legend->swatchRect(i))).boundingRect();
}

QRectF TrendChartView::legendEntry(std::size_t i) const
{
    const QRectF swatch = m_legend->swatchRect(i);
    return mapFromScene(m_legend->mapToScene(swatch.adjusted(0, -4, 0, 4))).boundingRect();
}

// The inverse of the mapping in paint, for an x in the viewport. With a plot 800 pixels wide and a
// span of 60 000 ms, an x 200 pixels into the plot gives the start plus 15 000 ms. It does not
// clamp: an x outside the plot gives a time outside the span.
std::int64_t TrendChartView::timeAt(qreal x) const
{
    const QRectF area = m_chart->plotArea();
    const QPointF scene = mapToScene(QPoint(static_cast<int>(std::lround(x)), 0));
    const qreal chartX = m_chart->mapFromScene(scene).x();
    const auto span = static_cast<qreal>(m_frame.toMs - m_frame.fromMs);
    return m_frame.fromMs + static_cast<std::int64_t>(std::llround((chartX - area.left()) / area.width() * span));
}

QString TrendChartView::readoutText() const
{
    return m_readout->isVisible() ? m_readoutText : QString();
}

void TrendChartView::showReadout(qreal x)
{
    const QRectF area = plotArea();
    if (!area.contains(QPointF(x, area.center().y()))) {
        m_readout->hide();
        return;
    }
    const std::int64_t timeMs = timeAt(x);
    // The reach in pixels turned into time at the present zoom: 8 pixels of 800 over 60 000 ms are
    // 600 ms.
    const auto reach = static_cast<std::int64_t>(
        kReadoutReach * static_cast<qreal>(m_frame.toMs - m_frame.fromMs) / std::max<qreal>(area.width(), 1));
    std::vector<std::optional<TrendSample>> samples;
    // Every sensor gets an entry, an empty one if hidden or without a source, so that samples and
    // m_series share their indices.
    for (std::size_t i = 0; i < m_series.size(); ++i)
        samples.push_back(m_sampleSource && m_series[i].visible ? m_sampleSource(i, timeMs, reach) : std::nullopt);
    Readout readout = ReadoutAt(timeMs, m_series, samples, m_clock);
    // The text is taken before the readout is moved into the item.
    m_readoutText = readout.text();
    const QPointF scene = mapToScene(QPoint(static_cast<int>(std::lround(x)), 0));
    m_readout->showAt(m_chart->mapFromScene(scene).x(), std::move(readout));
}

// Marker A is 0 and B is 1; any other index throws, and an empty time takes the marker away.
void TrendChartView::setMarker(std::size_t which, std::optional<std::int64_t> timeMs)
{
    m_markers.at(which) = timeMs;
    showMarkers();
}

// Works out the markers' places and their joint readout from scratch, so it is called after
// whatever moves the plot, the span, the markers or the shown sensors.
void TrendChartView::showMarkers()
{
    const QRectF area = m_chart->plotArea();
    const auto span = static_cast<qreal>(std::max<std::int64_t>(m_frame.toMs - m_frame.fromMs, 1));
    std::array<std::optional<qreal>, 2> xs;
    // A marker outside the shown span keeps its time but gets no line, and returns when the span
    // covers it again.
    for (std::size_t i = 0; i < m_markers.size(); ++i)
        if (m_markers[i] && *m_markers[i] >= m_frame.fromMs && *m_markers[i] <= m_frame.toMs)
            xs[i] = area.left() + static_cast<qreal>(*m_markers[i] - m_frame.fromMs) / span * area.width();
    MarkerReadout readout;
    // The readout needs both markers but not that they are in view. They are put in order of time
    // first, as B may well be set before A.
    if (m_markers[0] && m_markers[1]) {
        const std::int64_t first = std::min(*m_markers[0], *m_markers[1]);
        const std::int64_t second = std::max(*m_markers[0], *m_markers[1]);
        const auto reach = static_cast<std::int64_t>(kReadoutReach * span / std::max<qreal>(area.width(), 1));
        std::vector<std::optional<TrendSample>> atFirst;
        std::vector<std::optional<TrendSample>> atSecond;
        for (std::size_t i = 0; i < m_series.size(); ++i) {
            const bool shown = m_sampleSource && m_series[i].visible;
            atFirst.push_back(shown ? m_sampleSource(i, first, reach) : std::nullopt);
            atSecond.push_back(shown ? m_sampleSource(i, second, reach) : std::nullopt);
        }
        readout = MarkersReadoutAt(first, second, m_series, atFirst, atSecond, m_clock);
    }
    m_markerText = readout.text();
    m_markersItem->show(xs, std::move(readout));
}

void TrendChartView::keyPressEvent(QKeyEvent* event)
{
    // Escape is taken only while there is a marker to clear; otherwise it goes on to the base
    // class.
    if (event->key() == Qt::Key_Escape && (m_markers[0] || m_markers[1])) {
        m_markers = {};
        showMarkers();
        event->accept();
        return;
    }
    // m_pointerX is set only while the pointer is over the plot, so the keys place nothing when it
    // is elsewhere.
    if ((event->key() == Qt::Key_A || event->key() == Qt::Key_B) && m_pointerX) {
        setMarker(event->key() == Qt::Key_A ? 0 : 1, timeAt(*m_pointerX));
        event->accept();
        return;
    }
    QChartView::keyPressEvent(event);
}

void TrendChartView::wheelEvent(QWheelEvent* event)
{
    const QPointF pos = event->position();
    if (!plotArea().contains(pos) || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    // Scales both ends about the time under the pointer, which thus stays where it is. One notch
    // up gives a factor of 0.8: with 0 to 60 s shown and the pointer at 15 s, the ends become 3
    // and 51 s, and 15 s is still a quarter of the way along. A notch down gives 1.25, and part of
    // a notch a matching power.
    const ChartSpan span = shownSpan();
    const std::int64_t pointer = timeAt(pos.x());
    const double factor = std::pow(kZoomPerNotch, event->angleDelta().y() / 120.0);
    const auto scaled = [&](std::int64_t t) {
        return pointer + static_cast<std::int64_t>(std::llround(static_cast<double>(t - pointer) * factor));
    };
    chooseSpan({scaled(span.fromMs), scaled(span.toMs)});
    event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent* event)
{
    const QPointF inLegend = m_legend->mapFromScene(mapToScene(event->position().toPoint()));
    // The legend lies below the plot, so its entries are tried before a press outside the plot is
    // passed on.
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<std::size_t> entry = m_legend->entryAt(inLegend)) {
            setSeriesVisible(*entry, !m_series[*entry].visible);
            event->accept();
            return;
        }
    }
    if (!plotArea().contains(event->position())) {
        QChartView::mousePressEvent(event);
        return;
    }
    // Tested before the drags, because a plain left press would start a pan.
    if (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ControlModifier)) {
        // A, then B, then A again with B taken away.
        const std::size_t which = m_markers[0] && !m_markers[1] ? 1 : 0;
        if (which == 0)
            m_markers[1].reset();
        setMarker(which, timeAt(event->position().x()));
        event->accept();
        return;
    }
    const bool zoom = event->button() == Qt::RightButton ||
                      (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ShiftModifier));
    m_drag = zoom ? Drag::Zoom : event->button() == Qt::LeftButton ? Drag::Pan : Drag::None;
    m_dragStart = event->position().toPoint();
    // A drag is reckoned from the span and place at which it began, not from the last move, so
    // that rounding does not add up.
    m_dragSpan = shownSpan();
    if (m_drag == Drag::Pan)
        viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void TrendChartView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const QRectF area = plotArea();
    switch (m_drag) {
    case Drag::Pan: {
        // A click that wobbles a pixel leaves the live view live.
        if (m_chosen != m_dragSpan && std::abs(pos.x() - m_dragStart.x()) < QApplication::startDragDistance())
            break;
        const auto span = static_cast<qreal>(m_dragSpan.toMs - m_dragSpan.fromMs);
        // Dragging right shows earlier times: 100 pixels of 600 over 60 000 ms make a shift of 10
        // 000, taken from both ends. The span keeps its length.
        const auto shift = static_cast<std::int64_t>(std::llround((pos.x() - m_dragStart.x()) / area.width() * span));
        chooseSpan({m_dragSpan.fromMs - shift, m_dragSpan.toMs - shift});
        break;
    }
    case Drag::Zoom: {
        // The band stops at the plot's sides however far the pointer goes, and covers the full
        // height because only time is zoomed.
        const qreal x = std::clamp(pos.x(), area.left(), area.right());
        const QRect band(QPoint(static_cast<int>(std::min<qreal>(x, m_dragStart.x())), static_cast<int>(area.top())),
                         QPoint(static_cast<int>(std::max<qreal>(x, m_dragStart.x())), static_cast<int>(area.bottom())));
        m_rubberBand->setGeometry(band);
        m_rubberBand->show();
        break;
    }
    case Drag::None:
        break;
    }
    if (area.contains(pos)) {
        m_pointerX = pos.x();
        showReadout(pos.x());
    } else {
        m_pointerX.reset();
        m_readout->hide();
    }
    event->accept();
}

void TrendChartView::mouseReleaseEvent(QMouseEvent* event)
{
    // The drag is ended before a new span is announced or the menu opens, so neither runs with a
    // drag still under way.
    const Drag drag = m_drag;
    m_drag = Drag::None;
    viewport()->unsetCursor();
    if (drag == Drag::Zoom) {
        m_rubberBand->hide();
        const QRectF area = plotArea();
        const qreal x = std::clamp(event->position().x(), area.left(), area.right());
        // Wide enough to be a zoom; the ends are sorted, since the drag may have gone left. A
        // narrower one opens the axis menu if the right button made it, and does nothing for Shift
        // and the left.
        if (std::abs(x - m_dragStart.x()) >= kLeastRubberBand) {
            const std::int64_t a = timeAt(m_dragStart.x());
            const std::int64_t b = timeAt(x);
            chooseSpan({std::min(a, b), std::max(a, b)});
        } else if (event->button() == Qt::RightButton) {
            ShowChartAxisMenu(*this, event->globalPosition().toPoint());
        }
    }
    event->accept();
}

void TrendChartView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press, so the legend would miss that click if
    // it were not handed on.
    if (m_legend->entryAt(m_legend->mapFromScene(mapToScene(event->position().toPoint())))) {
        // A second click on an entry, quickly: toggles it back.
        mousePressEvent(event);
        return;
    }
    m_drag = Drag::None;
    showLive();
    event->accept();
}

void TrendChartView::leaveEvent(QEvent* event)
{
    m_pointerX.reset();
    m_readout->hide();
    QChartView::leaveEvent(event);
}

// The stored points in milliseconds and percent, not pixels; empty for a hidden sensor or one with
// no lines yet.
std::vector<std::vector<QPointF>> TrendChartView::drawnLines(std::size_t i) const
{
    if (!m_series.at(i).visible || i >= m_lines->lines().size())
        return {};
    return m_lines->lines()[i];
}

void TrendChartView::paintPicture(QPainter* painter, const QRect& target) const
{
    // A chart of its own, laid out at the picture's size: axes, legend and
    // text keep their sizes rather than being scaled with the picture.
    TrendChartView copy;
    copy.setAttribute(Qt::WA_DontShowOnScreen);
    // With no frame the viewport fills the whole widget, so the picture is rendered at its own
    // size, unscaled.
    copy.setFrameShape(QFrame::NoFrame);
    // Assigned in place, as the copy's items already point at its m_series. The pointer's place is
    // not copied, which keeps the readout out of the picture.
    copy.m_series = m_series;
    copy.setClock(m_clock);
    copy.m_axes = m_axes;
    copy.m_sampleSource = m_sampleSource;
    copy.m_markers = m_markers;
    copy.m_lines->setBands(m_lines->bands());
    copy.m_lines->setEmphasis(m_lines->marked(), m_lines->focus());
    copy.resize(target.size());
    copy.show();
    // The first pass gives the chart its size, from which layOut finds legend and margins; the
    // second applies those margins to the plot area before draw measures it.
    copy.m_chart->layout()->activate();
    copy.layOut();
    copy.m_chart->layout()->activate();
    copy.draw(m_frame);
    // The axis takes its new ticks when the chart next lays out, which a
    // chart never shown has no event loop pass for.
    QCoreApplication::sendPostedEvents(&copy);
    QCoreApplication::sendPostedEvents(copy.scene());
    copy.m_chart->layout()->activate();
    // Comes after draw, which has just emptied the lines because m_frame holds none. They are in
    // time and percent, so the copy maps them to its own plot.
    copy.m_lines->setLines(m_lines->lines());
    copy.QGraphicsView::render(painter, QRectF(target), copy.viewport()->rect());
}

// Bands for one sensor only: the focused one, or the single visible one if none is focused. A dry
// threshold of 1250 tints all below 12.5 %, a wet one all above its value. A threshold of 0 still
// counts as set.
std::vector<ChartBand> ThresholdBands(const std::vector<ChartSeries>& series,
                                      const std::vector<std::optional<std::int32_t>>& dry,
                                      const std::vector<std::optional<std::int32_t>>& wet,
                                      std::optional<std::size_t> focus)
{
    // The plot's clip cuts a band at the axis, so it reaches far.
    constexpr int kBandAlpha = 28;
    constexpr qreal kBandReach = 10'000;
    const auto shown = [](const ChartSeries& s) { return s.visible; };
    if (!focus && std::count_if(series.begin(), series.end(), shown) == 1)
        focus = static_cast<std::size_t>(std::find_if(series.begin(), series.end(), shown) - series.begin());
    // With no sensor to show, the index is one past the end and the check below returns no bands.
    const std::size_t i = focus.value_or(series.size());
    if (i >= series.size() || i >= dry.size() || i >= wet.size() || !series[i].visible)
        return {};
    QColor wash = series[i].style.colour;
    wash.setAlpha(kBandAlpha);
    std::vector<ChartBand> bands;
    if (dry[i])
        bands.push_back({-kBandReach, *dry[i] / 100.0, wash});
    if (wet[i])
        bands.push_back({*wet[i] / 100.0, kBandReach, wash});
    return bands;
}

}  // namespace rv

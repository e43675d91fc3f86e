#pragma once

#include "monitor/chart_clock.h"
#include "monitor/chart_legend.h"
#include "trend/sensor_trend.h"
#include "trend/trend_sample.h"
#include "trend/value_axis.h"

#include <QChartView>
#include <QGraphicsItem>
#include <QIcon>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QRubberBand;
class QValueAxis;

namespace rv {

class ChartMarkersItem;
class ChartReadoutItem;
class ChartTimeAxisItem;

// A horizontal band across the plot, behind the lines (an alarm's range).
struct ChartBand {
    qreal low = 0;   // percent
    qreal high = 0;  // percent
    QColor colour;   // drawn as given, so pick a light or translucent one
};

// The bands of one line's thresholds (hundredths of a percent, by line;
// none: no band): below dry, above wet, each a faint wash of its line's
// colour. The line is the one in focus (selected or under the pointer),
// or the only one visible; with none of them, no bands: many lines'
// washes would stack into one opaque block where no alarm can be told
// from another.
std::vector<ChartBand> ThresholdBands(const std::vector<ChartSeries>& series,
                                      const std::vector<std::optional<std::int32_t>>& dry,
                                      const std::vector<std::optional<std::int32_t>>& wet,
                                      std::optional<std::size_t> focus);

// The sensors' lines over the chart's plot area: each stretch without a gap
// as one polyline, a lone reading between gaps as a dot, hidden series
// left out. Qt Charts' own line series strokes its whole path again for its
// hover shape whenever an axis moves, which makes every poll cost in
// proportion to the points shown; this item maps and draws the points only.
class TrendLinesItem final : public QGraphicsItem {
public:
    explicit TrendLinesItem(QChart* chart);

    void setSeries(const std::vector<ChartSeries>* series);
    void setLines(std::vector<std::vector<std::vector<QPointF>>> lines);  // (ms since the epoch, percent)
    void setBands(std::vector<ChartBand> bands);
    // Lines drawn over a wide wash of their own colour, with a mark at the
    // plot's right edge at their last value: those in alarm and the one in
    // focus, which is drawn last, over the others.
    void setEmphasis(std::vector<bool> marked, std::optional<std::size_t> focus);
    // The axes' ranges the points are mapped by.
    void setRanges(qreal fromMs, qreal toMs, qreal low, qreal high);
    void setPlotArea(const QRectF& area);

    const std::vector<std::vector<std::vector<QPointF>>>& lines() const { return m_lines; }
    const std::vector<ChartBand>& bands() const { return m_bands; }
    const std::vector<bool>& marked() const { return m_marked; }
    std::optional<std::size_t> focus() const { return m_focus; }

    QRectF boundingRect() const override { return m_plotArea; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void paintLine(QPainter* painter, std::size_t i, bool emphasised, const std::function<QPointF(QPointF)>& map);

    const std::vector<ChartSeries>* m_series = nullptr;
    std::vector<std::vector<std::vector<QPointF>>> m_lines;
    std::vector<ChartBand> m_bands;
    std::vector<bool> m_marked;
    std::optional<std::size_t> m_focus;
    QRectF m_plotArea;
    qreal m_fromMs = 0;
    qreal m_toMs = 1;
    qreal m_low = 0;
    qreal m_high = 100;
};

// A span of the time axis, in ms since the epoch.
struct ChartSpan {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;

    friend bool operator==(const ChartSpan&, const ChartSpan&) = default;
};

// The moisture chart: one line per sensor over clock time, on round time
// ticks, with a legend that wraps instead of cutting labels short. A
// sensor that stops answering leaves a gap in its line rather than a line
// to zero.
//
// Reading it: the wheel zooms the time axis around the pointer, a drag
// pans, a drag with the right button (or with Shift) zooms to the range it
// covers, a double click returns to the live view; the pointer over the
// plot shows a cross-hair with the time and each visible series' value. A
// click on a legend entry hides or shows its line. A right click without a
// drag opens the menu of the axes (chart_axis_menu.h). Two markers, A and
// B, measure what happened between two moments: the A and B keys put one
// at the pointer (once a click has given the chart the keyboard), a click
// with Ctrl puts A, then B, then A again; Escape takes both away. Once both are set a box lists, for every visible line,
// its values at each, the change and the rate in % per hour; saved
// pictures show them too.
class TrendChartView final : public QChartView {
    Q_OBJECT

public:
    explicit TrendChartView(QWidget* parent = nullptr);
    ~TrendChartView() override;

    // Starts over with these sensors, in legend order, labelled "地址 N",
    // each drawn in its own style (series_palette.h), all visible, the view
    // live.
    void setSensors(const std::vector<std::uint8_t>& addresses);
    // The label of series i in the legend, the readout and a saved picture.
    void setSeriesLabel(std::size_t i, const QString& label);
    void setSeriesVisible(std::size_t i, bool visible);
    const std::vector<ChartSeries>& series() const { return m_series; }
    // The series' swatch for a table row: its pen on a small picture,
    // faded when the series is hidden.
    QIcon swatch(std::size_t i) const;
    // How the times read: the viewer's zone, or a past run's offsets
    // (none: the viewer's zone only) while the log's clock is chosen, as
    // it is when they are given.
    void setLogOffsets(std::optional<LogOffsets> offsets);
    bool hasLogClock() const { return m_logOffsets.has_value(); }
    void useLogClock(bool use);
    const ChartClock& clock() const { return m_clock; }
    // How the axes are chosen (--y-range, --window, or the chart's menu):
    // the span changes when they do.
    void setAxes(const ChartAxes& axes);
    const ChartAxes& axes() const { return m_axes; }
    // Bands behind the lines; replaces those set before.
    void setBands(std::vector<ChartBand> bands);
    const std::vector<ChartBand>& bands() const { return m_lines->bands(); }
    // The sensors in alarm, marked where they are, and the one in focus
    // (TrendLinesItem::setEmphasis).
    void setEmphasis(std::vector<bool> marked, std::optional<std::size_t> focus);
    const std::vector<bool>& marked() const { return m_lines->marked(); }
    std::optional<std::size_t> focusSeries() const { return m_lines->focus(); }
    // What is drawn for every sensor, hidden ones too, by index: each
    // stretch's points as (ms since the epoch, percent).
    const std::vector<std::vector<std::vector<QPointF>>>& lines() const { return m_lines->lines(); }

    // Draws a frame made for these sensors (FrameTrends, columns() wide).
    void draw(const TrendFrame& frame);
    const TrendFrame& frame() const { return m_frame; }
    // The plot's width in pixels: the columns a frame needs.
    std::size_t columns() const;

    // The span zoomed or panned to; none while the view is live (the
    // window's own span, moving with the polls).
    std::optional<ChartSpan> chosenSpan() const { return m_chosen; }
    void showLive();
    void chooseSpan(ChartSpan span);

    // Where the readout finds each series' poll near a moment (nearest
    // within reachMs beyond the ends of its history, see trend/sample_near.h).
    using SampleSource =
        std::function<std::optional<TrendSample>(std::size_t series, std::int64_t timeMs, std::int64_t reachMs)>;
    void setSampleSource(SampleSource source) { m_sampleSource = std::move(source); }
    // Marker which (0 for A, 1 for B) at timeMs, none to take it away.
    void setMarker(std::size_t which, std::optional<std::int64_t> timeMs);
    const std::array<std::optional<std::int64_t>, 2>& markers() const { return m_markers; }
    // What the markers' box says once both are set, else empty.
    QString markerText() const { return m_markerText; }
    // The readout's text while it is shown, else empty.
    QString readoutText() const;

    // What is drawn for the sensor at index i: each stretch's points as
    // (ms since the epoch, percent); nothing while it is hidden.
    std::vector<std::vector<QPointF>> drawnLines(std::size_t i) const;
    // Where things are, in the view's coordinates.
    QRectF plotArea() const;
    QRectF legendSwatch(std::size_t i) const;
    QRectF legendEntry(std::size_t i) const;
    // The time at a view x (ms since the epoch).
    std::int64_t timeAt(qreal x) const;

    // The chart as drawn now, laid out afresh for target's size, onto
    // target (chart_export.h saves it).
    void paintPicture(QPainter* painter, const QRect& target) const;

signals:
    // The chosen span changed (zoom, pan, back to live): draw again.
    void spanChanged();
    void seriesVisibilityChanged(std::size_t i, bool visible);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layOut();
    void setClock(const ChartClock& clock);
    void showReadout(qreal x);
    void showMarkers();
    ChartSpan shownSpan() const;

    QChart* m_chart;
    QValueAxis* m_valueAxis;
    TrendLinesItem* m_lines;
    ChartTimeAxisItem* m_timeAxis;
    ChartLegendItem* m_legend;
    ChartReadoutItem* m_readout;
    ChartMarkersItem* m_markersItem;
    QRubberBand* m_rubberBand;
    std::vector<ChartSeries> m_series;
    TrendFrame m_frame;
    std::optional<ChartSpan> m_chosen;
    SampleSource m_sampleSource;
    ChartClock m_clock;
    std::optional<LogOffsets> m_logOffsets;
    ChartAxes m_axes;
    QString m_readoutText;
    std::array<std::optional<std::int64_t>, 2> m_markers;
    QString m_markerText;
    std::optional<qreal> m_pointerX;  // over the plot, for the readout
    // A drag under way: where it began and the span then.
    enum class Drag { None, Pan, Zoom } m_drag = Drag::None;
    QPoint m_dragStart;
    ChartSpan m_dragSpan;
};

}  // namespace rv

/*
 * Draws a log that has been read already into a picture or CSV file without showing a window.
 * WriteReport first has spanOf settle the stretch of time, then fills a TrendChartView that is
 * laid out but never appears, draws one frame into it and hands it to SaveShownChart. The outcome
 * goes back as a status, with a one-line message when the span or the writing fails.
 */
#include "monitor/headless_export.h"

#include "monitor/chart_export.h"
#include "monitor/chart_frame.h"
#include "monitor/sensor_settings.h"
#include "monitor/trend_chart.h"
#include "trend/report_span.h"
#include "trend/sample_near.h"

#include <QFileInfo>
#include <QGraphicsLayout>

#include <algorithm>
#include <limits>

namespace rv {

namespace {

// The span asked for, or the whole log.
std::optional<ChartSpan> spanOf(const MonitorOptions& options, const PastRunLog& log)
{
    // Both start at the far extremes, so the first trend replaces them. Each trend needs at least
    // one sample, as its first and last are read.
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const SensorTrend& trend : log.trends) {
        first = std::min(first, trend.history().at(0).timeMs);
        last = std::max(last, trend.history().at(trend.history().size() - 1).timeMs);
    }
    // An explicit span goes before a length of time, and either before the whole log. The text is
    // parsed here in the log's own offsets.
    if (!options.exportSpan.isEmpty()) {
        const std::optional<ReportSpan> span = ParseReportSpan(options.exportSpan.toStdString(), log.offsets);
        return span ? std::optional(ChartSpan{span->fromMs, span->toMs}) : std::nullopt;
    }
    if (options.exportLastMs)
        return ChartSpan{last - *options.exportLastMs, last};
    // At least a second wide: a log with a single sample at t gives t to t + 1000, not a span of
    // no width.
    return ChartSpan{first, std::max(last, first + 1000)};
}

}  // namespace

ReportResult WriteReport(const MonitorOptions& options, PastRunLog log)
{
    const std::optional<ChartSpan> span = spanOf(options, log);
    if (!span)
        return {ReportStatus::Unreadable, QStringLiteral("--span：“%1”的结束不在开始之后").arg(options.exportSpan)};
    std::vector<std::uint8_t> addresses;
    for (const SensorTrend& trend : log.trends)
        addresses.push_back(trend.address());
    TrendChartView chart;
    chart.setAttribute(Qt::WA_DontShowOnScreen);
    chart.setSensors(addresses);
    for (std::size_t i = 0; i < addresses.size(); ++i)
        chart.setSeriesLabel(i, SensorLabel(addresses[i], QString::fromStdString(log.names[i])));
    chart.setLogOffsets(log.offsets);
    chart.setAxes({options.valueRange, kRecentMs});
    // Laid out at the picture's size, so the lines have a point per pixel
    // column of the plot the picture has.
    chart.resize(options.exportSize);
    // With WA_DontShowOnScreen set this brings up no window, yet the widget counts as shown.
    // Activating the layout at once settles the plot's width, which columns() below depends on.
    chart.show();
    chart.chart()->layout()->activate();
    if (const auto markers = ParseReportSpan(options.exportMarkers.toStdString(), log.offsets)) {
        // The chart keeps a reference to log, which holds because log is a parameter and so
        // outlives the local chart.
        chart.setSampleSource([&log](std::size_t i, std::int64_t timeMs, std::int64_t reachMs) {
            return SampleNear(log.trends.at(i).history(), timeMs, reachMs);
        });
        chart.setMarker(0, markers->fromMs);
        chart.setMarker(1, markers->toMs);
    }
    chart.draw(FrameForChart(log.trends, chart.axes(), *span, true, std::nullopt, span->fromMs, chart.columns()));
    const bool written = SaveShownChart(chart, log.trends, options.exportPath, options.exportSize,
                                        QStringLiteral("记录 ") + QFileInfo(options.openPath).fileName());
    if (!written)
        return {ReportStatus::NotWritten, QStringLiteral("无法写入 %1").arg(options.exportPath)};
    return {};
}

}  // namespace rv

#pragma once

#include "monitor/trend_chart.h"
#include "trend/sensor_trend.h"

#include <QSize>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace rv {

// The title line of a saved picture: the visible series' labels, where the
// polls came from ("串口 COM1", "记录 field.csv") and the span shown, with
// its date, as the clock reads it ("地址 1、地址 2 · 串口 COM1 ·
// 2026-12-31 16:00:00 至 16:10:00", both dates when it ends on another day).
QString PictureTitle(const std::vector<ChartSeries>& series, const QString& source, ChartSpan span,
                     const ChartClock& clock = {});

// The chart as drawn now, laid out afresh at size (not scaled), under a
// title line that wraps rather than being cut short: an SVG when path ends
// in .svg, a PNG otherwise. false when the file cannot be written.
bool SaveChartPicture(const TrendChartView& chart, const QString& path, QSize size, const QString& title);

// Every poll of the visible series within span, one row each, in time
// order: time,address,label,moisture (ISO 8601 time as the poll log writes
// it, in the clock's offset; moisture empty for a poll without a usable
// reply). Written whole or not at all; false when it cannot be.
bool SaveSpanCsv(const QString& path, const std::vector<const SensorTrend*>& trends,
                 const std::vector<ChartSeries>& series, ChartSpan span, const ChartClock& clock = {});

// The chart as drawn now, by path's suffix: a CSV of the visible lines'
// polls within its span (.csv), else a picture at size, titled with
// source (PictureTitle); times as the chart's clock reads them.
bool SaveShownChart(const TrendChartView& chart, const std::vector<SensorTrend>& trends, const QString& path,
                    QSize size, const QString& source);

// Asks for a picture's width and height; none when cancelled.
std::optional<QSize> AskPictureSize(QWidget* parent, QSize suggested);

}  // namespace rv

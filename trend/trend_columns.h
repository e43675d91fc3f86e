#pragma once

#include "trend/sensor_history.h"
#include "trend/trend_sample.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rv {

// The points of one line drawn without a break.
using TrendPolyline = std::vector<TrendPoint>;

// A run of answered polls with no gap inside. Up to four polls are kept as
// they are; beyond that their first, lowest, highest and last points, which
// are all a pixel column needs to draw the run as the full line would
// (peaks survive).
class TrendRun {
public:
    TrendRun() : TrendRun(TrendPoint{}) {}
    explicit TrendRun(TrendPoint point) : m_points{point, point, point, point} {}

    void extend(const TrendRun& later);
    // The points to draw, in time order, each once.
    std::size_t size() const { return m_count; }
    TrendPoint operator[](std::size_t i) const { return m_points[i]; }

private:
    TrendPoint first() const { return m_points[0]; }
    TrendPoint last() const { return m_points[m_count - 1]; }
    TrendPoint lowest() const;
    TrendPoint highest() const;

    std::array<TrendPoint, 4> m_points;
    std::size_t m_count = 1;
    bool m_summarised = false;  // m_points are the first, extremes and last
};

// What falls into one pixel column of the chart: at most three runs (the
// first, all middle ones merged, the last), and whether a gap lies before
// the first run or after the last one. Runs inside a column stay apart, so
// a gap is never bridged, and the size never grows with the polls it holds.
class TrendColumn {
public:
    void add(const TrendSample& sample);
    // Appends a later column's contents, as if its samples were added here.
    void merge(const TrendColumn& later);

    bool empty() const { return m_runCount == 0 && !m_gapFirst; }
    std::size_t runCount() const { return m_runCount; }
    const TrendRun& run(std::size_t i) const { return m_runs[i]; }
    bool gapFirst() const { return m_gapFirst; }
    bool gapLast() const { return m_gapLast; }

private:
    void addGap();
    void addRun(const TrendRun& run);

    std::array<TrendRun, 3> m_runs;
    std::size_t m_runCount = 0;
    bool m_gapFirst = false;  // a gap before the first run (or only gaps)
    bool m_gapLast = false;   // a gap after the last run
};

// The lines that draw a sequence of columns, left to right: each run's
// points in time order (each point once), joined across columns and broken
// at every gap. A column of up to four polls gives back exactly its polls.
std::vector<TrendPolyline> DrawColumns(const std::vector<TrendColumn>& columns);

// The history's samples from fromMs up to and including toMs, in columns
// pixel columns of equal time, left to right; a column no sample falls in
// draws nothing and is left out, so the cost is the number of samples in
// range, never the width.
std::vector<TrendColumn> ColumnsOf(const SensorHistory& history, std::int64_t fromMs,
                                   std::int64_t toMs, std::size_t columns);

// The whole run in a bounded number of columns, kept up to date one sample
// at a time: when the run outgrows them, each column's time doubles and
// neighbours merge, so a poll costs the same (amortised) after a day as
// after a minute, and drawing the whole run never visits the history.
class TrendOverview {
public:
    static constexpr std::size_t kColumns = 1024;
    static constexpr std::int64_t kFirstColumnMs = 16;

    void add(const TrendSample& sample);
    void clear();

    std::int64_t startMs() const { return m_startMs; }
    std::int64_t columnMs() const { return m_columnMs; }
    const std::vector<TrendColumn>& columns() const { return m_columns; }

    // The same run merged into at most columns columns, for a chart that
    // many pixels wide.
    std::vector<TrendColumn> columnsFor(std::size_t columns) const;
    // The run's columns that reach into fromMs to toMs, merged into columns
    // columns of equal time, those nothing falls in left out (as
    // ColumnsOf): for a span so long that a pixel column holds more than
    // one of the overview's, at a cost bounded by kColumns.
    std::vector<TrendColumn> columnsBetween(std::int64_t fromMs, std::int64_t toMs, std::size_t columns) const;

private:
    void widen();

    std::vector<TrendColumn> m_columns;
    std::int64_t m_startMs = 0;
    std::int64_t m_columnMs = kFirstColumnMs;
};

}  // namespace rv

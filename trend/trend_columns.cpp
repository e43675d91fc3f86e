/*
 * Reduces samples and gaps to a few points per pixel column and turns the columns into lines.
 * TrendColumn::add lengthens the current run or, after a gap, starts a new one; merge replays a
 * whole column through the same steps. ColumnsOf builds columns straight from the history, while
 * TrendOverview keeps its own and merges neighbours as time goes on; DrawColumns draws either.
 * Samples and columns have to arrive in time order, because a run finds its first and last points
 * by position.
 */
#include "trend/trend_columns.h"

#include <algorithm>

namespace rv {

// A run holds at least one point, so there is always one to return; among equal values the
// earliest wins.
TrendPoint TrendRun::lowest() const
{
    return *std::min_element(m_points.begin(), m_points.begin() + static_cast<std::ptrdiff_t>(m_count),
                             [](TrendPoint a, TrendPoint b) { return a.value < b.value; });
}

TrendPoint TrendRun::highest() const
{
    return *std::max_element(m_points.begin(), m_points.begin() + static_cast<std::ptrdiff_t>(m_count),
                             [](TrendPoint a, TrendPoint b) { return a.value < b.value; });
}

void TrendRun::extend(const TrendRun& later)
{
    // A summary can hold fewer than four points, so the count alone does not tell whether polls
    // were dropped.
    if (!m_summarised && !later.m_summarised && m_count + later.m_count <= m_points.size()) {
        std::copy_n(later.m_points.begin(), later.m_count, m_points.begin() + static_cast<std::ptrdiff_t>(m_count));
        m_count += later.m_count;
        return;
    }
    // All four points are read before m_count is reset, since the lookups depend on it. Values 5,
    // 1, 9, 4 followed by 6 become 5, 1, 9, 6.
    const TrendPoint start = first();
    const TrendPoint end = later.last();
    TrendPoint low = lowest();
    TrendPoint high = highest();
    if (const TrendPoint p = later.lowest(); p.value < low.value)
        low = p;
    if (const TrendPoint p = later.highest(); p.value > high.value)
        high = p;
    std::array<TrendPoint, 4> points{start, low, high, end};
    // Stable, so that at equal times the first point stays in front and the last at the end, where
    // first() and last() look.
    std::stable_sort(points.begin(), points.end(), [](TrendPoint a, TrendPoint b) { return a.timeMs < b.timeMs; });
    m_summarised = true;
    m_count = 0;
    for (TrendPoint point : points)
        if (m_count == 0 || !(m_points[m_count - 1] == point))
            m_points[m_count++] = point;
}

void TrendColumn::add(const TrendSample& sample)
{
    if (sample.gap)
        addGap();
    else
        addRun(TrendRun({sample.timeMs, sample.value}));
}

void TrendColumn::addGap()
{
    // Further gaps only set the same flag again, so a long outage takes no more room than one
    // missed poll.
    if (m_runCount == 0)
        m_gapFirst = true;
    else
        m_gapLast = true;
}

void TrendColumn::addRun(const TrendRun& run)
{
    if (m_runCount > 0 && !m_gapLast) {
        m_runs[m_runCount - 1].extend(run);
        return;
    }
    m_gapLast = false;
    // With runs A, B and C held and D coming after a gap, the column becomes A, BC, D.
    if (m_runCount == m_runs.size()) {
        // Middle runs merge: a gap between them is narrower than the pixel
        // column, while the breaks before and after them stay.
        m_runs[1].extend(m_runs[2]);
        m_runs[2] = run;
        return;
    }
    m_runs[m_runCount++] = run;
}

void TrendColumn::merge(const TrendColumn& later)
{
    if (later.m_gapFirst)
        addGap();
    for (std::size_t i = 0; i < later.m_runCount; ++i) {
        // Without this gap addRun would join runs that the later column kept apart.
        if (i > 0)
            addGap();
        addRun(later.m_runs[i]);
    }
    if (later.m_gapLast)
        addGap();
}

std::vector<TrendPolyline> DrawColumns(const std::vector<TrendColumn>& columns)
{
    std::vector<TrendPolyline> lines;
    TrendPolyline line;
    // A moved-from vector has no specified contents, hence the clear. Empty lines are not stored,
    // so gaps in a row leave no empty polylines.
    const auto breakLine = [&] {
        if (!line.empty())
            lines.push_back(std::move(line));
        line.clear();
    };
    for (const TrendColumn& column : columns) {
        if (column.gapFirst())
            breakLine();
        for (std::size_t i = 0; i < column.runCount(); ++i) {
            if (i > 0)
                breakLine();
            const TrendRun& run = column.run(i);
            for (std::size_t k = 0; k < run.size(); ++k)
                line.push_back(run[k]);
        }
        if (column.gapLast())
            breakLine();
    }
    breakLine();
    return lines;
}

std::vector<TrendColumn> ColumnsOf(const SensorHistory& history, std::int64_t fromMs,
                                   std::int64_t toMs, std::size_t columns)
{
    std::vector<TrendColumn> result;
    if (columns == 0 || toMs < fromMs)
        return result;
    // Plus one because toMs is included: for 0 to 999 in 100 columns, the sample at 999 gets 99900
    // / 1000 = 99, the last column.
    const std::int64_t span = toMs - fromMs + 1;
    const auto count = static_cast<std::int64_t>(columns);
    // The samples come in time order, so a column, once left, is done.
    std::int64_t current = -1;
    history.forEach(history.lowerBound(fromMs), history.lowerBound(toMs + 1),
                    [&](const TrendSample& sample) {
                        const std::int64_t column = (sample.timeMs - fromMs) * count / span;
                        if (column != current) {
                            result.emplace_back();
                            current = column;
                        }
                        result.back().add(sample);
                    });
    return result;
}

void TrendOverview::add(const TrendSample& sample)
{
    if (m_columns.empty())
        m_startMs = sample.timeMs;
    // A sample timed before the start counts towards the first column.
    const std::int64_t elapsed = std::max<std::int64_t>(0, sample.timeMs - m_startMs);
    // One sample after a long silence can need several doublings: at 40000 ms, columns of 16 ms
    // give index 2500, 32 ms 1250 and 64 ms 625, which fits.
    while (elapsed / m_columnMs >= static_cast<std::int64_t>(kColumns))
        widen();
    const auto column = static_cast<std::size_t>(elapsed / m_columnMs);
    if (m_columns.size() <= column)
        m_columns.resize(column + 1);
    m_columns[column].add(sample);
}

void TrendOverview::clear()
{
    m_columns.clear();
    m_startMs = 0;
    m_columnMs = kFirstColumnMs;
}

void TrendOverview::widen()
{
    // Rounded up, so an odd last column is kept: 5 become 3. Halving the index matches doubling
    // m_columnMs, so both must change together.
    std::vector<TrendColumn> wider((m_columns.size() + 1) / 2);
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        wider[i / 2].merge(m_columns[i]);
    m_columns = std::move(wider);
    m_columnMs *= 2;
}

std::vector<TrendColumn> TrendOverview::columnsFor(std::size_t columns) const
{
    if (columns == 0 || m_columns.size() <= columns)
        return m_columns;
    // Rounded up to stay within the limit: 1000 columns for 300 pixels go in groups of 4, which
    // gives 250.
    const std::size_t group = (m_columns.size() + columns - 1) / columns;
    std::vector<TrendColumn> merged((m_columns.size() + group - 1) / group);
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        merged[i / group].merge(m_columns[i]);
    return merged;
}

std::vector<TrendColumn> TrendOverview::columnsBetween(std::int64_t fromMs, std::int64_t toMs,
                                                       std::size_t columns) const
{
    std::vector<TrendColumn> result;
    if (columns == 0 || toMs < fromMs)
        return result;
    const std::int64_t span = toMs - fromMs + 1;
    const auto count = static_cast<std::int64_t>(columns);
    // As in ColumnsOf: left to right, only the columns something falls in.
    std::int64_t current = -1;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const std::int64_t start = m_startMs + static_cast<std::int64_t>(i) * m_columnMs;
        // A column holding only a gap is not empty, so it still breaks the line.
        if (start + m_columnMs <= fromMs || start > toMs || m_columns[i].empty())
            continue;
        // A column that begins before fromMs but reaches past it has a negative offset and goes
        // into the first pixel column.
        const std::int64_t column = std::clamp<std::int64_t>((start - fromMs) * count / span, 0, count - 1);
        if (column != current) {
            result.emplace_back();
            current = column;
        }
        result.back().merge(m_columns[i]);
    }
    return result;
}

}  // namespace rv

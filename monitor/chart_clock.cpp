/*
 * Turns epoch milliseconds into local times and offset labels. Each question branches on whether
 * log offsets are held: if so they decide, given in minutes and turned into seconds; otherwise the
 * machine's own zone does, through QDateTime.
 */
#include "monitor/chart_clock.h"

#include <QStringList>
#include <QTimeZone>

#include <cstdlib>
#include <vector>

namespace rv {

int ChartClock::offsetSecondsAt(std::int64_t ms) const
{
    return m_log ? m_log->minutesAt(ms) * 60 : QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
}

QDateTime ChartClock::at(std::int64_t ms) const
{
    return m_log ? QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(offsetSecondsAt(ms)))
                 : QDateTime::fromMSecsSinceEpoch(ms);
}

QString ChartClock::axisTitle(std::int64_t fromMs, std::int64_t toMs) const
{
    std::vector<int> offsets;
    if (m_log) {
        for (const int minutes : m_log->minutesWithin(fromMs, toMs))
            offsets.push_back(minutes * 60);
    } else {
        // The viewer's zone is sampled at the span's two ends, and the second offset is listed
        // when it differs from the first.
        offsets.push_back(offsetSecondsAt(fromMs));
        if (offsetSecondsAt(toMs) != offsets.front())
            offsets.push_back(offsetSecondsAt(toMs));
    }
    QStringList texts;
    for (const int offset : offsets)
        texts.append(OffsetText(offset));
    return QStringLiteral("时间 (%1)").arg(texts.join(QStringLiteral(" / ")));
}

QString OffsetText(int offsetSeconds)
{
    // The sign is dropped first so that both parts stay positive: -19800 s gives 330 minutes, then
    // 05 and 30.
    const int minutes = std::abs(offsetSeconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offsetSeconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

}  // namespace rv

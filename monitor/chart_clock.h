#pragma once

#include "trend/log_offsets.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace rv {

// How the chart's times read: in the viewer's own time zone, or, for a
// past run, in the UTC offset each of its rows was written in, so a log
// written at +08:00 shows its 06:00 irrigation at 06:00 on any machine.
class ChartClock {
public:
    ChartClock() = default;  // the viewer's zone
    explicit ChartClock(LogOffsets offsets) : m_log(std::move(offsets)) {}

    bool followsLog() const { return m_log.has_value(); }
    // The offset from UTC at a moment, in seconds, east positive.
    int offsetSecondsAt(std::int64_t ms) const;
    // A moment as the clock reads it.
    QDateTime at(std::int64_t ms) const;
    // The time axis's title: the offsets of the span, "时间 (UTC+08:00)"
    // or, across a change, "时间 (UTC+01:00 / UTC+02:00)".
    QString axisTitle(std::int64_t fromMs, std::int64_t toMs) const;

private:
    std::optional<LogOffsets> m_log;
};

// "UTC+08:00", "UTC-05:30", "UTC+00:00".
QString OffsetText(int offsetSeconds);

}  // namespace rv

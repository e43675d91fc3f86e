/*
 * Turns a sensor's polls into alarm starts and ends. observe judges silence first, then dry, then
 * wet, and hands each verdict to change, which holds the on/off state and reports only a real
 * transition, so a repeated verdict adds nothing to the result.
 */
#include "trend/alarm_state.h"

namespace rv {

void AlarmState::change(std::vector<AlarmChange>& changes, AlarmKind kind, bool on, std::int64_t timeMs,
                        std::optional<std::int32_t> value)
{
    bool& active = m_active[static_cast<std::size_t>(kind)];
    if (active == on)
        return;
    active = on;
    changes.push_back({kind, on, timeMs, value});
}

std::vector<AlarmChange> AlarmState::observe(std::int64_t timeMs, std::optional<std::int32_t> value,
                                             const AlarmLimits& limits)
{
    std::vector<AlarmChange> changes;
    if (value) {
        change(changes, AlarmKind::Silent, false, timeMs, value);
        // Kept even while the silence limit is off, so a limit switched on later counts from the
        // last reading.
        m_lastReadingMs = timeMs;
    } else if (limits.silentMs && timeMs - m_lastReadingMs >= *limits.silentMs) {
        change(changes, AlarmKind::Silent, true, timeMs, std::nullopt);
    }
    if (!limits.silentMs)
        change(changes, AlarmKind::Silent, false, timeMs, value);

    // With dry at 1500, a reading of 1499 starts the alarm and 1600 ends it; 1500 to 1599, or no
    // reading, leaves it as it was.
    if (!limits.dry)
        change(changes, AlarmKind::Dry, false, timeMs, value);
    else if (value && *value < *limits.dry)
        change(changes, AlarmKind::Dry, true, timeMs, value);
    else if (value && *value >= *limits.dry + kAlarmHysteresis)
        change(changes, AlarmKind::Dry, false, timeMs, value);

    if (!limits.wet)
        change(changes, AlarmKind::Wet, false, timeMs, value);
    else if (value && *value > *limits.wet)
        change(changes, AlarmKind::Wet, true, timeMs, value);
    else if (value && *value <= *limits.wet - kAlarmHysteresis)
        change(changes, AlarmKind::Wet, false, timeMs, value);
    return changes;
}

std::string_view AlarmEventName(AlarmKind kind, bool started)
{
    switch (kind) {
    case AlarmKind::Dry:
        return started ? "dry-start" : "dry-end";
    case AlarmKind::Wet:
        return started ? "wet-start" : "wet-end";
    case AlarmKind::Silent:
        return started ? "silent-start" : "silent-end";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

}  // namespace rv

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace rv {

// A sensor's alarm limits: moisture in hundredths of a percent, the
// silence in milliseconds; none switches that alarm off.
struct AlarmLimits {
    std::optional<std::int32_t> dry;
    std::optional<std::int32_t> wet;
    std::optional<std::int64_t> silentMs;

    friend bool operator==(const AlarmLimits&, const AlarmLimits&) = default;
};

enum class AlarmKind { Dry, Wet, Silent };

// An alarm that started or ended at a poll, with the reading that did it
// (none for a silence that started).
struct AlarmChange {
    AlarmKind kind = AlarmKind::Dry;
    bool started = false;
    std::int64_t timeMs = 0;
    std::optional<std::int32_t> value;

    friend bool operator==(const AlarmChange&, const AlarmChange&) = default;
};

// How far a reading must come back past a threshold before its alarm ends:
// a value hovering at the threshold starts one alarm, not one a poll.
inline constexpr std::int32_t kAlarmHysteresis = 100;  // 1.00 %

// The alarms of one sensor over a run, one poll at a time:
// - dry starts at a reading below the dry threshold and ends at a reading
//   at or above threshold + kAlarmHysteresis;
// - wet starts at a reading above the wet threshold and ends at a reading
//   at or below threshold - kAlarmHysteresis;
// - silent starts at a poll when no reading came for silentMs (counted from
//   the run's start before the first one) and ends at the next reading.
// A poll without a reading leaves dry and wet as they are. An alarm whose
// limit is switched off ends at the next poll.
class AlarmState {
public:
    explicit AlarmState(std::int64_t startMs = 0) : m_lastReadingMs(startMs) {}

    // value is the poll's reading, none when it gave none. Called with none
    // between polls, it looks for a silence only (while a port is gone, no
    // poll comes).
    std::vector<AlarmChange> observe(std::int64_t timeMs, std::optional<std::int32_t> value,
                                     const AlarmLimits& limits);

    bool active(AlarmKind kind) const { return m_active[static_cast<std::size_t>(kind)]; }
    bool anyActive() const { return m_active[0] || m_active[1] || m_active[2]; }

private:
    void change(std::vector<AlarmChange>& changes, AlarmKind kind, bool on, std::int64_t timeMs,
                std::optional<std::int32_t> value);

    bool m_active[3] = {false, false, false};
    std::int64_t m_lastReadingMs;
};

// How an alarm's change is logged: "dry-start", "wet-end", "silent-start".
std::string_view AlarmEventName(AlarmKind kind, bool started);

}  // namespace rv

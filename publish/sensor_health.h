#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rv::publish {

// How a sensor has fared since the poller started.
struct Health {
    // Polls in a row, up to this one, that gave no values.
    std::uint64_t failedInRow = 0;
    // Polls since the start that gave no values.
    std::uint64_t failedTotal = 0;
    // The time of the last poll that gave values, as the record has it.
    std::optional<std::string> lastGood;
};

// Each sensor's health, poll by poll. A poll is good when it gave the
// values (a reply); an exception reply, a timeout or a bad reply fail.
class SensorHealth {
public:
    // One poll of address ended at time (the record's time text); the
    // sensor's health after it.
    const Health& observe(std::uint8_t address, bool good, std::string_view time);

private:
    std::map<std::uint8_t, Health> m_sensors;
};

// A state's JSON line with the health as its last members:
//   ...,"failed_in_row":0,"failed_total":4,"last_good":"2024-05-01T14:03:07.250+02:00"}
// last_good is null before a first good poll.
std::string WithHealth(std::string_view jsonLine, const Health& health);
// The same members and the closing brace, appended to an object left open
// (AppendPollJsonMembers).
void AppendHealthMembers(std::string& out, const Health& health);

// The line's own state: {"spool":WAITING,"dropped":DROPPED}, the readings
// the spool holds for the broker and those a full spool gave up.
std::string LineStateJson(std::uint64_t waiting, std::uint64_t dropped);

}  // namespace rv::publish

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace rv::publish {

// Whether each sensor of a poll answers, as its availability topic says
// it: offline after missedPolls polls in a row without a reply (an
// exception reply counts as an answer: the sensor is there), online again
// at its next answer. Before its first answer or its first run of misses
// a sensor's state is unknown and nothing is said.
class SensorAvailability {
public:
    explicit SensorAvailability(int missedPolls) : m_missedPolls(missedPolls < 1 ? 1 : missedPolls) {}

    // One poll of address ended; the sensor's new state when it changed.
    std::optional<bool> observe(std::uint8_t address, bool answered);

    // Every sensor whose state is known, to say again after a reconnect.
    std::vector<std::pair<std::uint8_t, bool>> known() const;

private:
    struct Sensor {
        int missed = 0;
        std::optional<bool> online;
    };

    int m_missedPolls;
    std::map<std::uint8_t, Sensor> m_sensors;
};

}  // namespace rv::publish

/*
 * Turns poll results into changes of state, keeping for each address a miss count and the state
 * last returned.
 */
#include "publish/sensor_availability.h"

namespace rv::publish {

std::optional<bool> SensorAvailability::observe(std::uint8_t address, bool answered)
{
    Sensor& sensor = m_sensors[address];
    if (answered) {
        sensor.missed = 0;
        if (sensor.online == true)
            return std::nullopt;
        sensor.online = true;
        return true;
    }
    if (sensor.missed < m_missedPolls)
        ++sensor.missed;
    // With m_missedPolls 3, the third miss in a row returns false, even for a sensor that never
    // answered; a fourth returns nothing.
    if (sensor.missed < m_missedPolls || sensor.online == false)
        return std::nullopt;
    sensor.online = false;
    return false;
}

std::vector<std::pair<std::uint8_t, bool>> SensorAvailability::known() const
{
    std::vector<std::pair<std::uint8_t, bool>> states;
    for (const auto& [address, sensor] : m_sensors) {
        if (sensor.online)
            states.emplace_back(address, *sensor.online);
    }
    return states;
}

}  // namespace rv::publish

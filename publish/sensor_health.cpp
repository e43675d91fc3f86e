#include "publish/sensor_health.h"

#include "master/record_fields.h"

namespace rv::publish {

const Health& SensorHealth::observe(std::uint8_t address, bool good, std::string_view time)
{
    Health& health = m_sensors[address];
    if (good) {
        health.failedInRow = 0;
        health.lastGood = std::string(time);
    } else {
        ++health.failedInRow;
        ++health.failedTotal;
    }
    return health;
}

std::string WithHealth(std::string_view jsonLine, const Health& health)
{
    if (jsonLine.empty() || jsonLine.back() != '}')
        return std::string(jsonLine);
    return std::string(jsonLine.substr(0, jsonLine.size() - 1)) +
           ",\"failed_in_row\":" + std::to_string(health.failedInRow) +
           ",\"failed_total\":" + std::to_string(health.failedTotal) +
           ",\"last_good\":" + (health.lastGood ? master::JsonString(*health.lastGood) : std::string("null")) + "}";
}

std::string LineStateJson(std::uint64_t waiting, std::uint64_t dropped)
{
    return "{\"spool\":" + std::to_string(waiting) + ",\"dropped\":" + std::to_string(dropped) + "}";
}

}  // namespace rv::publish

/*
 * Counts failed polls per address and writes the counts, with the last good time, as JSON text;
 * WithHealth reopens a finished object and AppendHealthMembers closes it again.
 */
#include "publish/sensor_health.h"

#include "master/record_fields.h"
#include "publish/text_append.h"

namespace rv::publish {

const Health& SensorHealth::observe(std::uint8_t address, bool good, std::string_view time)
{
    Health& health = m_sensors[address];
    if (good) {
        health.failedInRow = 0;
        // Into the text already there: a good poll allocates nothing.
        if (health.lastGood)
            health.lastGood->assign(time);
        else
            health.lastGood.emplace(time);
    } else {
        ++health.failedInRow;
        ++health.failedTotal;
    }
    // std::map keeps its elements in place, so the reference survives new addresses; this
    // address's next poll changes what it shows.
    return health;
}

void AppendHealthMembers(std::string& out, const Health& health)
{
    // The leading comma needs a member before it in out's open object.
    out += ",\"failed_in_row\":";
    master::AppendDecimal(out, health.failedInRow);
    out += ",\"failed_total\":";
    master::AppendDecimal(out, health.failedTotal);
    out += ",\"last_good\":";
    if (health.lastGood)
        AppendJsonString(out, *health.lastGood);
    else
        out += "null";
    out += '}';
}

std::string WithHealth(std::string_view jsonLine, const Health& health)
{
    // Text that does not end in a brace, even by a trailing newline, comes back without health.
    if (jsonLine.empty() || jsonLine.back() != '}')
        return std::string(jsonLine);
    std::string line(jsonLine.substr(0, jsonLine.size() - 1));
    AppendHealthMembers(line, health);
    return line;
}

std::string LineStateJson(std::uint64_t waiting, std::uint64_t dropped)
{
    return "{\"spool\":" + std::to_string(waiting) + ",\"dropped\":" + std::to_string(dropped) + "}";
}

}  // namespace rv::publish

#include "publish/influx_record.h"

#include "sensor/register_map.h"

#include <cstdio>

namespace rv::publish {

namespace {

// A tag value: commas, equals signs and spaces take a backslash, as do
// backslashes; line ends cannot be in a line at all and become spaces.
std::string tagValue(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            escaped += "\\ ";
            continue;
        }
        if (c == ',' || c == '=' || c == ' ' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped.empty() ? "\\ " : escaped;
}

// A string field in quotes: quotes and backslashes take a backslash; line
// ends would end the line and become spaces.
std::string stringField(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            quoted += ' ';
            continue;
        }
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

std::string PollInfluxLine(const master::PollRecord& record, std::string_view port)
{
    std::string line = "rv7316e,address=" + std::to_string(record.address) + ",port=" + tagValue(port) +
                       " result=" + stringField(master::OutcomeName(record.outcome));
    if (record.outcome == master::Outcome::Reply) {
        for (const master::RegisterReading& reading : record.registers) {
            if (reading.index < 0 || reading.index >= sensor::kRegisterCount || reading.text.empty())
                continue;
            const sensor::RegisterRow& row = sensor::kRegisters[static_cast<std::size_t>(reading.index)];
            line += "," + std::string(row.name) + "=" + reading.text + (row.decimals == 0 ? "i" : "");
        }
        char responseMs[48];
        std::snprintf(responseMs, sizeof responseMs, ",response_ms=%.1f", record.responseMs);
        line += responseMs;
    } else {
        line += ",detail=" + stringField(record.detail);
    }
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(record.time.time_since_epoch()).count();
    return line + " " + std::to_string(nanoseconds);
}

}  // namespace rv::publish

#include "publish/json_record.h"

#include "master/record_fields.h"
#include "sensor/register_map.h"

#include <array>
#include <cstdio>
#include <optional>

namespace rv::publish {

namespace {

// The window's texts are decimal numbers ("34.56", "-1.23", "100"); one
// that is not (none is known) goes out as a string rather than break the line.
bool isJsonNumber(std::string_view text)
{
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-')
        ++at;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    if (at == digits || (text[digits] == '0' && at - digits > 1))
        return false;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == fraction)
            return false;
    }
    return at == text.size();
}

}  // namespace

std::string PollJsonLine(const master::PollRecord& record)
{
    std::string line = "{\"time\":" + master::JsonString(master::LocalTimeText(record.time, record.utcOffset)) +
                       ",\"address\":" + std::to_string(record.address) +
                       ",\"result\":" + master::JsonString(master::OutcomeName(record.outcome));
    std::array<std::optional<std::string>, sensor::kRegisterCount> values;
    for (const master::RegisterReading& reading : record.registers) {
        if (reading.index >= 0 && reading.index < sensor::kRegisterCount)
            values[static_cast<std::size_t>(reading.index)] = reading.text;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        line += ",\"" + std::string(sensor::kRegisters[i].name) + "\":";
        if (!values[i])
            line += "null";
        else
            line += isJsonNumber(*values[i]) ? *values[i] : master::JsonString(*values[i]);
    }
    const bool answered = record.outcome == master::Outcome::Reply || record.outcome == master::Outcome::Exception;
    char responseMs[32] = "null";
    if (answered)
        std::snprintf(responseMs, sizeof responseMs, "%.1f", record.responseMs);
    return line + ",\"response_ms\":" + responseMs + ",\"detail\":" + master::JsonString(record.detail) + "}";
}

std::string MarkedReplayed(std::string_view jsonLine)
{
    if (jsonLine.empty() || jsonLine.back() != '}')
        return std::string(jsonLine);
    std::string marked(jsonLine.substr(0, jsonLine.size() - 1));
    return marked + ",\"replayed\":true}";
}

}  // namespace rv::publish

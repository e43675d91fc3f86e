/*
 * Writes a poll record as a single-line JSON object. AppendPollJsonMembers does the work and
 * leaves the object open; PollJsonLine closes it, while another caller can add members first.
 * MarkedReplayed works on the finished text, reopening it at the last brace.
 */
#include "publish/json_record.h"

#include "master/record_fields.h"
#include "publish/text_append.h"
#include "sensor/register_map.h"

#include <array>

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
    // Fails when no digit followed the sign, and on a leading zero, which JSON forbids: 007 goes
    // out as a string, while 0 and 0.5 pass.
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

// Room for a reply's whole object with the health after it: the line is
// written into one string reserved once.
constexpr std::size_t kJsonReserve = 384;

}  // namespace

void AppendPollJsonMembers(std::string& out, const master::PollRecord& record, std::string_view time)
{
    out += "{\"time\":";
    AppendJsonString(out, time);
    out += ",\"address\":";
    master::AppendDecimal(out, record.address);
    out += ",\"result\":";
    AppendJsonString(out, master::OutcomeName(record.outcome));
    // Sorting the readings by index first gives each register a member whatever the record holds:
    // a missing one stays a null pointer and prints null, and of two with the same index the last
    // wins. The pointers refer into record.
    std::array<const std::string*, sensor::kRegisterCount> values{};
    for (const master::RegisterReading& reading : record.registers) {
        if (reading.index >= 0 && reading.index < sensor::kRegisterCount)
            values[static_cast<std::size_t>(reading.index)] = &reading.text;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += ",\"";
        out += sensor::kRegisters[i].name;
        out += "\":";
        if (!values[i])
            out += "null";
        else if (isJsonNumber(*values[i]))
            out += *values[i];
        else
            AppendJsonString(out, *values[i]);
    }
    out += ",\"response_ms\":";
    // An exception is an answer too, so its time is given although it is not a reply.
    const bool answered = record.outcome == master::Outcome::Reply || record.outcome == master::Outcome::Exception;
    if (answered)
        master::AppendOneDecimal(out, record.responseMs);
    else
        out += "null";
    out += ",\"detail\":";
    AppendJsonString(out, record.detail);
}

std::string PollJsonLine(const master::PollRecord& record)
{
    std::string line;
    line.reserve(kJsonReserve);
    AppendPollJsonMembers(line, record, master::LocalTimeText(record.time, record.utcOffset));
    line += '}';
    return line;
}

std::string MarkedReplayed(std::string_view jsonLine)
{
    // Text that does not end in a closing brace comes back unchanged.
    if (jsonLine.empty() || jsonLine.back() != '}')
        return std::string(jsonLine);
    std::string marked(jsonLine.substr(0, jsonLine.size() - 1));
    return marked + ",\"replayed\":true}";
}

}  // namespace rv::publish

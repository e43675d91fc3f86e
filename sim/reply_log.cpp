/*
 * Writes the simulator's replies as single lines of name=value fields and reads them back. Two
 * sorts of line exist, one describing a reply and one telling when it was sent, and the reply
 * number joins them. Both directions use the same name tables, and a parser returns nothing at all
 * rather than a partly filled result when a value cannot be read.
 */
#include "reply_log.h"

#include "framing/hex_text.h"

#include <array>
#include <charconv>
#include <map>
#include <utility>

namespace rv::sim {

namespace {

// A new kind needs an entry here: without one it is written as an empty name, which ParseReplyLog
// then refuses.
constexpr std::array<std::pair<ReplyKind, std::string_view>, 3> kKindNames{{
    {ReplyKind::Read, "read"},
    {ReplyKind::Echo, "echo"},
    {ReplyKind::Exception, "exception"},
}};

// "exception" is also the name of a reply kind; the separate tables keep the two apart.
constexpr std::array<std::pair<ReplyFault, std::string_view>, 4> kFaultNames{{
    {ReplyFault::None, "none"},
    {ReplyFault::Dropped, "drop"},
    {ReplyFault::Corrupted, "corrupt"},
    {ReplyFault::DeviceFailure, "exception"},
}};

template <typename Value, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Value, std::string_view>, N>& names, Value value)
{
    for (const auto& [candidate, name] : names) {
        if (candidate == value)
            return name;
    }
    return {};
}

template <typename Value, std::size_t N>
std::optional<Value> valueOf(const std::array<std::pair<Value, std::string_view>, N>& names,
                             std::string_view text)
{
    for (const auto& [value, name] : names) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

// Nothing separates the bytes, so bytesOf depends on each one taking exactly two digits.
std::string hex(const Bytes& bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes)
        text += FormatHex(byte);
    return text;
}

// The whole text has to be one number. Empty text, a leading space or plus sign, trailing
// characters and values outside Number's range all give nothing: "256" is refused as a
// std::uint8_t.
template <typename Number>
std::optional<Number> number(std::string_view text, int base = 10)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Reads two hex digits per byte, so "010A" becomes 01 0A. Empty text is valid and gives no bytes.
std::optional<Bytes> bytesOf(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto byte = number<std::uint8_t>(text.substr(i, 2), 16);
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

std::optional<Registers> registersOf(std::string_view text)
{
    Registers registers{};
    for (std::size_t i = 0; i < kRegisterCount; ++i) {
        const std::size_t comma = text.find(',');
        const bool last = i + 1 == kRegisterCount;
        // Each value but the last must be followed by a comma. A list that is too short lacks one
        // early and a list that is too long still has one at the end, so exactly kRegisterCount
        // values pass.
        if (last != (comma == std::string_view::npos))
            return std::nullopt;
        const auto value = number<std::uint16_t>(text.substr(0, comma));
        if (!value)
            return std::nullopt;
        registers[i] = *value;
        text.remove_prefix(last ? text.size() : comma + 1);
    }
    return registers;
}

// name=value fields separated by single spaces; none when a field has no
// '=' or a name repeats.
std::optional<std::map<std::string_view, std::string_view>> fieldsOf(std::string_view line)
{
    // Keys and values are views into the caller's line and must not outlive it.
    std::map<std::string_view, std::string_view> fields;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        const std::string_view field = line.substr(0, space);
        const std::size_t equals = field.find('=');
        // Only the first '=' splits, so "a=b=c" gives a the value "b=c". Two spaces in a row make
        // an empty field, which is refused here for want of an '='.
        if (equals == std::string_view::npos ||
            !fields.emplace(field.substr(0, equals), field.substr(equals + 1)).second)
            return std::nullopt;
        line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    return fields;
}

}  // namespace

// The field names must stay in step with those ParseReplyLog looks up, and no value may hold a
// space, since that ends a field. "reply" is the sequence number; the reply's bytes go under
// "answer".
std::string FormatReplyLog(const ReplyEvent& event)
{
    std::string held;
    for (const std::uint16_t value : event.held)
        held += (held.empty() ? "" : ",") + std::to_string(value);
    return "reply=" + std::to_string(event.sequence) +
           " kind=" + std::string(nameOf(kKindNames, event.kind)) +
           " fault=" + std::string(nameOf(kFaultNames, event.fault)) +
           " faulty=" + (event.faultsApplied ? "1" : "0") +
           " station=" + std::to_string(event.station) + " held=" + held +
           " request=" + hex(event.request) + " answer=" + hex(event.reply) +
           " wire=" + hex(event.wire) + " answering=" + std::to_string(event.answering);
}

std::optional<ReplyEvent> ParseReplyLog(std::string_view line)
{
    auto parsedFields = fieldsOf(line);
    if (!parsedFields)
        return std::nullopt;
    // Not const, because operator[] adds an empty value for a name the line lacks. number, valueOf
    // and registersOf refuse empty text, so a line without its number, kind or station is refused
    // as a whole.
    auto& fields = *parsedFields;

    const auto sequence = number<std::size_t>(fields["reply"]);
    const auto kind = valueOf(kKindNames, fields["kind"]);
    const auto fault = valueOf(kFaultNames, fields["fault"]);
    const auto faulty = number<int>(fields["faulty"]);
    const auto station = number<std::uint8_t>(fields["station"]);
    const auto held = registersOf(fields["held"]);
    const auto request = bytesOf(fields["request"]);
    const auto reply = bytesOf(fields["answer"]);
    const auto wire = bytesOf(fields["wire"]);
    // Logs from before several sensors shared a line have no answering.
    const auto answering = fields.contains("answering") ? number<std::size_t>(fields["answering"])
                                                        : std::optional<std::size_t>(1);
    if (!sequence || !kind || !fault || !faulty || !station || !held || !request || !reply || !wire ||
        !answering)
        return std::nullopt;
    // The values are matched to ReplyEvent's members by position, so their order counts. Any
    // non-zero faulty reads as true.
    return ReplyEvent{*sequence, *kind, *fault, *faulty != 0, *station, *held,
                      *request, *reply, *wire, *answering};
}

std::string FormatSentLog(const ReplySent& sent)
{
    return "reply=" + std::to_string(sent.sequence) + " sent_ns=" + std::to_string(sent.at.count());
}

std::optional<ReplySent> ParseSentLog(std::string_view line)
{
    auto fields = fieldsOf(line);
    // A reply line starts with the same field but has more of them, so the count tells the two
    // sorts apart in one log. Two fields under other names fail below, where the lookups find
    // empty text.
    if (!fields || fields->size() != 2)
        return std::nullopt;
    const auto sequence = number<std::size_t>((*fields)["reply"]);
    const auto at = number<std::chrono::nanoseconds::rep>((*fields)["sent_ns"]);
    if (!sequence || !at)
        return std::nullopt;
    return ReplySent{*sequence, std::chrono::nanoseconds(*at)};
}

}  // namespace rv::sim

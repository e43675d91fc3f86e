/*
 * Writes readings as tab-separated lines and takes such lines apart again. NextLine cuts a line
 * out of a file's text in the form ReadingOfLine accepts, and ReadingOfLine leaves the sequence to
 * SpoolNumber.
 */
#include "publish/spool_line.h"

#include "master/record_fields.h"
#include "publish/text_append.h"

#include <charconv>
#include <system_error>

namespace rv::publish {

void AppendSpoolLine(std::string& out, std::uint64_t sequence, std::string_view topic, std::string_view payload)
{
    master::AppendDecimal(out, sequence);
    out += '\t';
    out += topic;
    out += '\t';
    out += payload;
    out += '\n';
}

std::string SpoolLine(std::uint64_t sequence, std::string_view topic, std::string_view payload)
{
    std::string line;
    // A sequence has at most 20 digits; with two tabs and the line end that makes 23, so the
    // string need not grow.
    line.reserve(topic.size() + payload.size() + 24);
    AppendSpoolLine(line, sequence, topic, payload);
    return line;
}

std::optional<SpooledReading> ReadingOfLine(std::string_view line)
{
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = line.find('\t', tab + 1);
    // An empty topic is refused, an empty payload is not. Tabs after the second belong to the
    // payload.
    if (second == std::string_view::npos || second == tab + 1)
        return std::nullopt;
    const auto sequence = SpoolNumber(line.substr(0, tab));
    if (!sequence)
        return std::nullopt;
    return SpooledReading{*sequence, std::string(line.substr(tab + 1, second - tab - 1)),
                          std::string(line.substr(second + 1))};
}

std::string_view NextLine(std::string_view contents, std::size_t& offset)
{
    const std::size_t end = contents.find('\n', offset);
    // Without a line end, end is npos and substr stops at the end of contents. offset must not lie
    // beyond that end, or substr throws.
    const std::string_view line = contents.substr(offset, end - offset);
    offset = end == std::string_view::npos ? contents.size() : end + 1;
    return line;
}

std::optional<std::uint64_t> SpoolNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign or space for an unsigned value and reports overflow; comparing end
    // refuses "12x", where it stops at the x.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace rv::publish

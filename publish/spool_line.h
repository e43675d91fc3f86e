#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rv::publish {

// One reading waiting for the broker: its topic and payload, and its place
// in the order readings were taken.
struct SpooledReading {
    std::uint64_t sequence = 0;
    std::string topic;
    std::string payload;
};

// A spool file holds one line per reading, "SEQUENCE<TAB>TOPIC<TAB>PAYLOAD"
// and a line end. Standard C++.

// The line of a reading, with its end.
std::string SpoolLine(std::uint64_t sequence, std::string_view topic, std::string_view payload);
// The same appended to out.
void AppendSpoolLine(std::string& out, std::uint64_t sequence, std::string_view topic, std::string_view payload);

// A line without its end. The sequence is any number here; whether it fits
// its place is the directory check's call.
std::optional<SpooledReading> ReadingOfLine(std::string_view line);

// The line of contents that starts at offset, without its end; offset moves
// past the end (to the end of contents for a last line without one).
std::string_view NextLine(std::string_view contents, std::size_t& offset);

// A sequence as the spool writes it, in a line or a file's name: digits
// only, nothing before or after.
std::optional<std::uint64_t> SpoolNumber(std::string_view text);

}  // namespace rv::publish

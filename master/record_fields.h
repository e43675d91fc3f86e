#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rv::master {

// How a text field of a record is written, for every CSV and JSON writer of
// the programs: one rule each, so no writer can split a row or break a line.

// A CSV field as RFC 4180 has it: quoted when it holds a comma, a quote, CR
// or LF, with its quotes doubled; otherwise as it is.
std::string CsvField(std::string_view text);

// A JSON string with its quotes: every control character below 0x20
// escaped (\n, \r, \t, \b, \f by name, the rest as \u00XX), as are " and \.
// Other bytes pass as they are (the texts are UTF-8).
std::string JsonString(std::string_view text);

// Numbers appended to a record's text in place, without a temporary.
// A number in decimal.
void AppendDecimal(std::string& out, std::uint64_t value);
// As snprintf's %.1f into 32 characters, as the records always had it
// (std::to_chars rounds the exact binary value the same way), cut at 31.
void AppendOneDecimal(std::string& out, double value);

}  // namespace rv::master

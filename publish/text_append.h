#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rv::publish {

// Pieces of a payload or a spool line appended to one string, which keeps
// its capacity from reading to reading: a reading is written without the
// temporary strings joining them would make. Standard C++.

// A number in decimal.
void AppendDecimal(std::string& out, std::uint64_t value);

// As snprintf's %.1f into 32 characters (std::to_chars rounds the exact
// binary value the same way), cut at 31 as that was.
void AppendOneDecimal(std::string& out, double value);

// text as a JSON string, with its quotes, escaped as master::JsonString
// escapes it.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace rv::publish

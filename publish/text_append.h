#pragma once

#include <string>
#include <string_view>

namespace rv::publish {

// Pieces of a payload or a spool line appended to one string, which keeps
// its capacity from reading to reading: a reading is written without the
// temporary strings joining them would make (numbers: master/record_fields.h).
// Standard C++.

// text as a JSON string, with its quotes, escaped as master::JsonString
// escapes it.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace rv::publish

#pragma once

#include "master/poll_record.h"

#include <string>
#include <string_view>

namespace rv::publish {

// A poll as one JSON object on one line, for rv7316e-cli poll --format jsonl
// and the payload of its MQTT state messages:
//   {"time":"2024-05-01T14:03:07.250+02:00","address":1,"result":"reply",
//    "moisture":34.56,"voltage":100,"scale":1.5000,"offset":-1.23,
//    "max":100.00,"min":0.00,"da_max":4000,"da_min":750,
//    "response_ms":12.3,"detail":""}
// The eight values are numbers as the window shows them, null without a
// reply; response_ms is null when nothing answered.
std::string PollJsonLine(const master::PollRecord& record);

// The same object appended to out and left open (no closing brace), for
// members that follow; time is the record's time as LocalTimeText gives it.
void AppendPollJsonMembers(std::string& out, const master::PollRecord& record, std::string_view time);

// The same object with "replayed":true as its last member: a reading sent
// later than it was taken, while the broker was away.
std::string MarkedReplayed(std::string_view jsonLine);

}  // namespace rv::publish

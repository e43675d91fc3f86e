#pragma once

#include "master/poll_record.h"

#include <string>
#include <string_view>

namespace rv::publish {

// A poll as one line of InfluxDB's line protocol, for rv7316e-cli poll
// --format influx (telegraf's execd or a file input read it as it is):
//   rv7316e,address=1,port=COM1 result="reply",moisture=34.56,voltage=100i,...,response_ms=12.3 1714565000000000000
// Measurement rv7316e, tags address and port; registers without decimals
// (voltage, da_max, da_min) are integer fields ("i"), the others floats;
// the time in nanoseconds since the epoch. A poll without a reply has only
// the result and detail fields, so no value is ever made up.
std::string PollInfluxLine(const master::PollRecord& record, std::string_view port);

}  // namespace rv::publish

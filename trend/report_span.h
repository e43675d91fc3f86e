#pragma once

#include "trend/log_offsets.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace rv {

// A span of a past run, in ms since the epoch, both ends included.
struct ReportSpan {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;

    friend bool operator==(const ReportSpan&, const ReportSpan&) = default;
};

// "FROM,TO", each "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or
// "YYYY-MM-DDTHH:MM:SS" (a space may stand for the T), read in the offset
// the log's rows had then, as the chart shows them; TO as a date alone
// means to the end of that day. none when either is no such time or TO is
// not after FROM.
std::optional<ReportSpan> ParseReportSpan(std::string_view text, const LogOffsets& offsets);

}  // namespace rv

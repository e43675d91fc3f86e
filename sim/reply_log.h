#pragma once

#include "sensor_session.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rv::sim {

// One line per reply, so a test can check every value a master displayed
// against what the sensor held when it answered:
//   reply=3 kind=read fault=none faulty=1 station=1
//   held=3456,100,15000,65413,10000,0,4000,750 request=010300000008440C
//   answer=0103100D80... wire=0103100D80... answering=1
// (one line, fields separated by single spaces, bytes as bare hex).
std::string FormatReplyLog(const ReplyEvent& event);

// The event a line describes; none for a line that is not one.
std::optional<ReplyEvent> ParseReplyLog(std::string_view line);

// When the last byte of a reply went onto the terminal (the time the write
// began, so never after a reader could have it), logged as a line of its
// own once it has:
//   reply=3 sent_ns=81234567890
// The time is std::chrono::steady_clock's count (CLOCK_MONOTONIC on Linux),
// so a master on the same machine can measure its own delay after the reply.
// ParseReplyLog takes no such line for a reply.
struct ReplySent {
    std::size_t sequence = 0;
    std::chrono::nanoseconds at{0};
};

std::string FormatSentLog(const ReplySent& sent);
std::optional<ReplySent> ParseSentLog(std::string_view line);

}  // namespace rv::sim

#pragma once

#include "framing/request_frames.h"
#include "reply/reply_frame.h"

#include <cstdint>
#include <optional>

namespace rv {

// A register read and the reply that answers it, made together so the two
// cannot disagree.
struct ReadRequest {
    RequestFrame frame;
    AwaitedReply reply;
};

// The frame a read goes out as: a standard master's eight bytes, or the
// window's nine with the trailing 00 that the sensor has always been sent
// (framing/request_frames.h).
enum class ReadForm { Standard, Window };

// A read of count registers from start, or nothing for a count outside
// 1-125, the most one Modbus reply can carry. The window's form keeps its
// own lower bound: it sends a count of 0 as typed, which a sensor refuses
// with an exception reply.
std::optional<ReadRequest> MakeReadRequest(std::uint8_t station, std::uint16_t start, int count,
                                           std::uint8_t function, ReadForm form = ReadForm::Standard);

}  // namespace rv

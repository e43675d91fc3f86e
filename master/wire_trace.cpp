/*
 * Joins time, direction and hex into one trace line; nothing is put between tx or rx and
 * ReplyText's result, which must bring its own leading space.
 */
#include "master/wire_trace.h"

#include "framing/hex_text.h"
#include "master/poll_record.h"

namespace rv::master {

std::string WireTraceLine(WireDirection direction, std::span<const std::uint8_t> bytes,
                          std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset)
{
    return LocalTimeText(time, utcOffset) + (direction == WireDirection::Sent ? " tx" : " rx") + ReplyText(bytes);
}

}  // namespace rv::master

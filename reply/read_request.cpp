/*
 * Checks a read's count and start, then builds the frame and the awaited reply from the same
 * station, function and count.
 */
#include "reply/read_request.h"

namespace rv {

std::optional<ReadRequest> MakeReadRequest(std::uint8_t station, std::uint16_t start, int count,
                                           std::uint8_t function, ReadForm form)
{
    const int fewest = form == ReadForm::Window ? 0 : 1;
    if (count < fewest || count > kMaxReadCount)
        return std::nullopt;
    // The cast to one byte has to follow the range check: a count of 257 would become 1 and pass
    // as valid.
    const auto registers = static_cast<std::uint8_t>(count);
    // The window's start box holds one byte; a larger start cannot reach it.
    if (form == ReadForm::Window && start > 0xFF)
        return std::nullopt;
    const RequestFrame frame = form == ReadForm::Window
                                   ? BuildRegisterRead(station, function, static_cast<std::uint8_t>(start), registers)
                                   : BuildStandardRead(station, function, start, registers);
    return ReadRequest{frame, AwaitRegisterRead(station, function, registers)};
}

}  // namespace rv

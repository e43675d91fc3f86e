// Random box texts for every command: the checks must never crash, and what
// they let through must be a well-formed request.
#include "console/command_validation.h"

#include "framing/crc16.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void checkRefusal(rv::Refusal refusal)
{
    if (rv::RefusalText(refusal).empty())
        std::abort();
}

void checkFrame(const rv::RequestFrame& frame, std::size_t length, int threshold)
{
    if (frame.length != length || (threshold >= 0 && frame.threshold != threshold))
        std::abort();
    if (!rv::HasValidCrc(frame.bytes().first(8)))
        std::abort();
}

void checkRequest(const rv::CheckedRequest& outcome, std::size_t length, int threshold)
{
    if (const auto* refusal = std::get_if<rv::Refusal>(&outcome))
        checkRefusal(*refusal);
    else
        checkFrame(std::get<rv::RequestFrame>(outcome), length, threshold);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is split at NUL bytes into up to four box texts.
    std::vector<std::string_view> boxes;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= size && boxes.size() < 4; ++i) {
        if (i == size || data[i] == 0) {
            boxes.emplace_back(reinterpret_cast<const char*>(data + from), i - from);
            from = i + 1;
        }
    }
    boxes.resize(4);

    const auto read = rv::CheckSingleRead(boxes[0], boxes[1], boxes[2], boxes[3]);
    if (const auto* request = std::get_if<rv::ReadRequest>(&read)) {
        const rv::RequestFrame& frame = request->frame;
        checkFrame(frame, 9, 2 * frame.storage[5] + 5);
        if (frame.storage[5] > 8 || frame.storage[8] != 0 || request->reply.length != static_cast<std::size_t>(frame.threshold))
            std::abort();
    } else {
        checkRefusal(std::get<rv::Refusal>(read));
    }
    for (int index = 0; index < 6; ++index)
        checkRequest(rv::CheckSettingWrite(index, boxes[0]), 8, 8);
    const auto change = rv::CheckAddressChange(boxes[0], boxes[1]);
    checkRequest(change, 8, 8);
    // Neither the station addressed nor the new address is ever the
    // broadcast address 0 or beyond 250.
    if (const auto* frame = std::get_if<rv::RequestFrame>(&change))
        if (frame->storage[0] < 1 || frame->storage[0] > 250 || frame->storage[5] < 1 || frame->storage[5] > 250)
            std::abort();
    const auto interval = rv::CheckPollInterval(boxes[2]);
    if (const auto* ms = std::get_if<int>(&interval))
        if (*ms < 50 || *ms > 60001)
            std::abort();
    return 0;
}

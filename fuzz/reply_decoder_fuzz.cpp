// Random requests, received bytes and start-register text must never crash
// the decoder, and whatever it puts into a box must come from a complete
// frame with a valid CRC that answers the request.
#include "reply/reply_decoder.h"

#include "framing/crc16.h"
#include "framing/request_frames.h"
#include "reply/reply_frame.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

rv::RequestFrame request(const std::uint8_t* data)
{
    switch (data[0] % 4) {
    case 0:
        return rv::BuildRegisterRead(data[1], data[2], data[3], data[4] % 9);
    case 1:
        return rv::BuildSettingWrite(data[1] % 6, static_cast<std::uint16_t>(data[2] << 8 | data[3]));
    case 2:
        return rv::BuildAddressChange(data[1], data[2]);
    default:
        return rv::BuildAddressRead();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input layout: request kind and four request bytes, start-text length,
    // start text, received bytes.
    constexpr std::size_t kHeader = 6;
    if (size < kHeader)
        return 0;
    const rv::AwaitedCommand awaited = rv::AwaitedCommandFor(request(data));
    const std::size_t startLength = std::min<std::size_t>(data[5] % 16, size - kHeader);
    const std::string_view startText(reinterpret_cast<const char*>(data + kHeader), startLength);
    const std::span<const std::uint8_t> reply(data + kHeader + startLength, size - kHeader - startLength);

    const rv::ReplyDisplay display = rv::DecodeReply(reply, awaited, startText);

    if (display.stateText.size() != 3 * reply.size())
        std::abort();
    const rv::ReplyMatch match = rv::FindReply(reply, awaited.reply);
    const bool answered = match.kind == rv::ReplyMatch::Kind::Reply;
    if (display.received != answered)
        std::abort();
    if ((!display.values.empty() || display.address) && !answered)
        std::abort();
    if (answered && !rv::HasValidCrc(reply.subspan(match.offset, match.length)))
        std::abort();
    if ((display.missing == 0) != (match.kind != rv::ReplyMatch::Kind::Pending))
        std::abort();
    for (const auto& [box, text] : display.values)
        if (box < 0 || box >= rv::kValueBoxCount || text.empty())
            std::abort();
    return 0;
}

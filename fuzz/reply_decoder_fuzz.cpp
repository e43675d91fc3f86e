// Random received bytes, pending command and start-register text must never
// crash the decoder, and a read it decodes must carry a valid CRC.
#include "reply/reply_decoder.h"

#include "framing/crc16.h"
#include "framing/request_frames.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input layout: pending command, start-text length, start text, reply.
    if (size < 2)
        return 0;
    const int pendingCmd = data[0] % 8;
    const std::size_t startLength = std::min<std::size_t>(data[1] % 16, size - 2);
    const std::string_view startText(reinterpret_cast<const char*>(data + 2), startLength);
    const std::span<const std::uint8_t> reply(data + 2 + startLength, size - 2 - startLength);

    const rv::ReplyDisplay display = rv::DecodeReply(reply, pendingCmd, startText);

    if (display.stateText.size() != 3 * reply.size())
        std::abort();
    if (!display.values.empty()) {
        if (pendingCmd != rv::kPendingRegisterRead || reply.size() < 3)
            std::abort();
        const std::size_t frameLength = 3 + std::size_t{reply[2]} + 2;
        if (frameLength > reply.size() || !rv::HasValidCrc(reply.first(frameLength)))
            std::abort();
    }
    for (const auto& [box, text] : display.values)
        if (box < 0 || box >= rv::kValueBoxCount || text.empty())
            std::abort();
    return 0;
}

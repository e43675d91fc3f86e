// Random gateway streams must never crash the MBAP translator; every RTU
// frame it hands on carries a valid CRC and the awaited station (any
// station for the common address 250), and how the stream is segmented
// changes nothing of what comes out.
#include "framing/crc16.h"
#include "framing/mbap_frames.h"
#include "framing/mbap_translator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Everything the translator hands on for the stream cut into pieces of
// `piece` bytes; `check` sees each piece's output.
template <typename Check>
std::vector<std::uint8_t> translate(std::uint8_t station, std::span<const std::uint8_t> stream, std::size_t piece,
                                    Check check)
{
    rv::MbapTranslator translator;
    if (!translator.request(rv::RtuFrameOf(station, std::vector<std::uint8_t>{0x03, 0, 0, 0, 8})))
        std::abort();
    std::vector<std::uint8_t> all;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const auto rtu = translator.replies(stream.subspan(at, std::min(piece, stream.size() - at)));
        check(rtu);
        all.insert(all.end(), rtu.begin(), rtu.end());
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input layout: station, piece length, then the bytes the gateway sends.
    constexpr std::size_t kHeader = 2;
    if (size < kHeader)
        return 0;
    const std::uint8_t station = data[0];
    const std::span<const std::uint8_t> stream(data + kHeader, size - kHeader);
    // Byte by byte, a byte completes one frame at most.
    const auto byByte = translate(station, stream, 1, [station](const std::vector<std::uint8_t>& rtu) {
        if (rtu.empty())
            return;
        if (rtu.size() < 4 || !rv::HasValidCrc(rtu))
            std::abort();
        if (station != rv::kCommonAddress && rtu[0] != station)
            std::abort();
    });
    const auto inPieces = translate(station, stream, data[1] % 32 + 2, [](const std::vector<std::uint8_t>&) {});
    if (byByte != inPieces)
        std::abort();
    return 0;
}

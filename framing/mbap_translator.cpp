#include "framing/mbap_translator.h"

#include <utility>

namespace rv {

std::optional<std::vector<std::uint8_t>> MbapTranslator::request(std::span<const std::uint8_t> rtu)
{
    const std::optional<std::size_t> length = RtuRequestLength(rtu);
    if (!length)
        return std::nullopt;
    ++m_transaction;
    m_unit = rtu[0];
    // Without the station in front and the CRC behind.
    return EncodeMbap(m_transaction, rtu[0], rtu.subspan(1, *length - 3));
}

std::vector<std::uint8_t> MbapTranslator::replies(std::span<const std::uint8_t> bytes)
{
    m_stream.append(bytes);
    std::vector<std::uint8_t> rtu;
    while (const std::optional<MbapFrame> frame = m_stream.next()) {
        const bool unitMatches = m_unit && (*m_unit == kCommonAddress || frame->unit == *m_unit);
        if (frame->transaction != m_transaction || !unitMatches) {
            ++m_mismatched;
            continue;
        }
        std::vector<std::uint8_t> reply = RtuFrameOf(frame->unit, frame->pdu);
        if (rtu.empty())
            rtu = std::move(reply);  // the usual one reply: no copy
        else
            rtu.insert(rtu.end(), reply.begin(), reply.end());
    }
    return rtu;
}

}  // namespace rv

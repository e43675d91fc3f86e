/*
 * Passes RTU requests out as MBAP and turns the matching replies back into RTU. request() records
 * the transaction id and unit awaited, and replies() tests each complete frame against them; a
 * partial frame stays in the stream for the next call.
 */
#include "framing/mbap_translator.h"


namespace rv {

std::optional<std::vector<std::uint8_t>> MbapTranslator::request(std::span<const std::uint8_t> rtu)
{
    std::vector<std::uint8_t> mbap;
    if (!request(rtu, mbap))
        return std::nullopt;
    return mbap;
}

bool MbapTranslator::request(std::span<const std::uint8_t> rtu, std::vector<std::uint8_t>& mbap)
{
    const std::optional<std::size_t> length = RtuRequestLength(rtu);
    if (!length)
        return false;
    // Only a valid request gets here, so a refused one leaves the awaited id and unit unchanged.
    ++m_transaction;
    m_unit = rtu[0];
    // Without the station in front and the CRC behind.
    EncodeMbapInto(m_transaction, rtu[0], rtu.subspan(1, *length - 3), mbap);
    return true;
}

std::vector<std::uint8_t> MbapTranslator::replies(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> rtu;
    replies(bytes, rtu);
    return rtu;
}

void MbapTranslator::replies(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& rtu)
{
    m_stream.append(bytes);
    // Each frame is read where it lies and turned into RTU in place.
    while (const std::optional<MbapFrameView> frame = m_stream.peek()) {
        // Before the first request m_unit is empty, so no reply matches.
        const bool unitMatches = m_unit && (*m_unit == kCommonAddress || frame->unit == *m_unit);
        if (frame->transaction != m_transaction || !unitMatches)
            ++m_mismatched;
        else
            AppendRtuFrame(frame->unit, frame->pdu, rtu);
        // Popped only after the append, because frame->pdu lies in the stream's buffer.
        m_stream.pop();
    }
}

}  // namespace rv

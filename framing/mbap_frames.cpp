/*
 * Converts between Modbus TCP frames and serial RTU frames. Encoding puts the header in front of a
 * PDU; MbapStream goes the other way, buffering socket bytes until a whole frame lies at the
 * front. peek() finds that frame and notes its length, pop() removes that many bytes, and next()
 * does both with a copy in between. The RTU functions add the station and CRC to a PDU, or measure
 * a request by them.
 */
#include "framing/mbap_frames.h"

#include "framing/crc16.h"
#include "framing/function_codes.h"

#include <utility>

namespace rv {
namespace {

// Big-endian; the caller makes sure that at + 1 is inside bytes.
std::uint16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void appendWord(std::vector<std::uint8_t>& bytes, std::size_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Station and function, the CRC's two bytes, and nothing shorter.
constexpr std::size_t kShortestRtuFrame = 4;

}  // namespace

std::vector<std::uint8_t> EncodeMbap(const MbapFrame& frame)
{
    return EncodeMbap(frame.transaction, frame.unit, frame.pdu);
}

std::vector<std::uint8_t> EncodeMbap(std::uint16_t transaction, std::uint8_t unit, std::span<const std::uint8_t> pdu)
{
    std::vector<std::uint8_t> bytes;
    EncodeMbapInto(transaction, unit, pdu, bytes);
    return bytes;
}

void EncodeMbapInto(std::uint16_t transaction, std::uint8_t unit, std::span<const std::uint8_t> pdu,
                    std::vector<std::uint8_t>& out)
{
    // Clearing keeps the capacity, so a reused buffer need not grow again; pdu must not point into
    // out.
    out.clear();
    out.reserve(kMbapHeaderLength + pdu.size());
    appendWord(out, transaction);
    appendWord(out, 0);
    // The unit id counts towards the length: a 5-byte PDU gives 6.
    appendWord(out, pdu.size() + 1);
    out.push_back(unit);
    out.insert(out.end(), pdu.begin(), pdu.end());
}

void MbapStream::append(std::span<const std::uint8_t> bytes)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<MbapFrame> MbapStream::next()
{
    const std::optional<MbapFrameView> view = peek();
    if (!view)
        return std::nullopt;
    // The PDU must be copied before pop(), since the view points into the buffer that pop() erases
    // from.
    MbapFrame frame{view->transaction, view->unit, std::vector<std::uint8_t>(view->pdu.begin(), view->pdu.end())};
    pop();
    return frame;
}

std::optional<MbapFrameView> MbapStream::peek()
{
    // If no complete frame is found, a following pop() then removes nothing.
    m_peeked = 0;
    std::size_t skip = 0;
    // The length counts the unit id and a PDU of at least its function code.
    while (m_buffer.size() - skip >= kMbapHeaderLength &&
           (wordAt(m_buffer, skip + 2) != 0 || wordAt(m_buffer, skip + 4) < 2 ||
            wordAt(m_buffer, skip + 4) > kMaxPduLength + 1))
        ++skip;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(skip));
    m_skipped += skip;
    if (m_buffer.size() < kMbapHeaderLength)
        return std::nullopt;
    const std::uint16_t length = wordAt(m_buffer, 4);
    // The length field counts from the unit id, the header's last byte, hence the minus one:
    // length 6 makes 7 - 1 + 6 = 12 bytes.
    const std::size_t total = kMbapHeaderLength - 1 + length;
    if (m_buffer.size() < total)
        return std::nullopt;
    m_peeked = total;
    return MbapFrameView{wordAt(m_buffer, 0), m_buffer[6],
                         std::span<const std::uint8_t>(m_buffer).subspan(kMbapHeaderLength, total - kMbapHeaderLength)};
}

void MbapStream::pop()
{
    // Resetting the length means a second pop() without a new peek() removes nothing.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(std::exchange(m_peeked, 0)));
}

std::vector<std::uint8_t> RtuFrameOf(std::uint8_t station, std::span<const std::uint8_t> pdu)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(pdu.size() + 3);
    AppendRtuFrame(station, pdu, frame);
    return frame;
}

void AppendRtuFrame(std::uint8_t station, std::span<const std::uint8_t> pdu, std::vector<std::uint8_t>& out)
{
    // out may already hold earlier frames, so the CRC covers only the bytes from here on.
    const std::size_t start = out.size();
    out.push_back(station);
    out.insert(out.end(), pdu.begin(), pdu.end());
    const std::uint16_t crc = Crc16Value(std::span<const std::uint8_t>(out).subspan(start));
    out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
}

std::optional<std::size_t> RtuRequestLength(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kShortestRtuFrame)
        return std::nullopt;
    std::optional<std::size_t> fixed;
    switch (bytes[1]) {
    case kReadHoldingRegisters:
    case kReadInputRegisters:
    case kWriteSingleRegister:
        fixed = 8;
        break;
    case kWriteMultipleCoils:
    case kWriteMultipleRegisters:
        // Station, function, start, count, byte count, the data, the CRC.
        if (bytes.size() > 6)
            fixed = std::size_t{9} + bytes[6];
        break;
    default:
        break;
    }
    // A known length is final: too few bytes or a wrong CRC gives nothing, without trying other
    // lengths.
    if (fixed)
        return bytes.size() >= *fixed && HasValidCrc(bytes.first(*fixed)) ? fixed : std::nullopt;
    for (std::size_t length = kShortestRtuFrame; length <= bytes.size(); ++length) {
        if (HasValidCrc(bytes.first(length)))
            return length;
    }
    return std::nullopt;
}

}  // namespace rv

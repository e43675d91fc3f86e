#include "framing/mbap_frames.h"

#include "framing/crc16.h"
#include "framing/function_codes.h"

namespace rv {
namespace {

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
    bytes.reserve(kMbapHeaderLength + pdu.size());
    appendWord(bytes, transaction);
    appendWord(bytes, 0);
    appendWord(bytes, pdu.size() + 1);
    bytes.push_back(unit);
    bytes.insert(bytes.end(), pdu.begin(), pdu.end());
    return bytes;
}

void MbapStream::append(std::span<const std::uint8_t> bytes)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<MbapFrame> MbapStream::next()
{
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
    const std::size_t total = kMbapHeaderLength - 1 + length;
    if (m_buffer.size() < total)
        return std::nullopt;
    MbapFrame frame{wordAt(m_buffer, 0), m_buffer[6],
                    std::vector<std::uint8_t>(m_buffer.begin() + kMbapHeaderLength,
                                              m_buffer.begin() + static_cast<std::ptrdiff_t>(total))};
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(total));
    return frame;
}

std::vector<std::uint8_t> RtuFrameOf(std::uint8_t station, std::span<const std::uint8_t> pdu)
{
    std::vector<std::uint8_t> frame;
    frame.reserve(pdu.size() + 3);
    frame.push_back(station);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    const std::uint16_t crc = Crc16Value(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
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
    if (fixed)
        return bytes.size() >= *fixed && HasValidCrc(bytes.first(*fixed)) ? fixed : std::nullopt;
    for (std::size_t length = kShortestRtuFrame; length <= bytes.size(); ++length) {
        if (HasValidCrc(bytes.first(length)))
            return length;
    }
    return std::nullopt;
}

}  // namespace rv

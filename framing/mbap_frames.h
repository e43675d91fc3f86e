#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rv {

// Modbus TCP's MBAP header: transaction id, protocol id 0, the count of the
// bytes after it (unit id and PDU), the unit id; all big-endian.
inline constexpr std::size_t kMbapHeaderLength = 7;
// A PDU is at most 253 bytes (an RTU frame's 256 less station and CRC).
inline constexpr std::size_t kMaxPduLength = 253;

struct MbapFrame {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::vector<std::uint8_t> pdu;  // function code first

    friend bool operator==(const MbapFrame&, const MbapFrame&) = default;
};

std::vector<std::uint8_t> EncodeMbap(const MbapFrame& frame);
// The same from its parts, without a frame to hold the PDU first.
std::vector<std::uint8_t> EncodeMbap(std::uint16_t transaction, std::uint8_t unit, std::span<const std::uint8_t> pdu);
// The same into out, in place of what it held: a kept buffer allocates once.
void EncodeMbapInto(std::uint16_t transaction, std::uint8_t unit, std::span<const std::uint8_t> pdu,
                    std::vector<std::uint8_t>& out);

// A frame seen where it lies in the stream's buffer (MbapStream::peek()).
struct MbapFrameView {
    std::uint16_t transaction = 0;
    std::uint8_t unit = 0;
    std::span<const std::uint8_t> pdu;  // function code first
};

// Cuts MBAP frames out of a TCP byte stream; what comes out does not depend
// on how the stream is segmented. A header with another protocol id, or a
// length no PDU can have, means the stream is out of step: its first byte
// is skipped (and counted) and the next seven are tried as a header, until
// a plausible one leads back into step.
class MbapStream {
public:
    void append(std::span<const std::uint8_t> bytes);
    // The next complete frame, removed from the buffer; none while no
    // complete frame is buffered.
    std::optional<MbapFrame> next();
    // The same frame next() would give, left in the buffer and valid until
    // the stream changes: pop() removes it. Nothing is copied.
    std::optional<MbapFrameView> peek();
    void pop();
    std::size_t buffered() const { return m_buffer.size(); }
    // Bytes skipped so far to get back into step.
    std::size_t skipped() const { return m_skipped; }
    void clear()
    {
        m_buffer.clear();
        m_peeked = 0;
    }

private:
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_skipped = 0;
    std::size_t m_peeked = 0;  // the length of the frame peek() saw
};

// The RTU frame a PDU makes for a station: station, PDU and CRC, the low
// byte of the CRC first.
std::vector<std::uint8_t> RtuFrameOf(std::uint8_t station, std::span<const std::uint8_t> pdu);
// The same appended to out.
void AppendRtuFrame(std::uint8_t station, std::span<const std::uint8_t> pdu, std::vector<std::uint8_t>& out);

// The length of the RTU request at the start of bytes, CRC included: by its
// function code where that fixes it (reads and single writes: 8 bytes; the
// multiple writes by their byte count), else the first length from 4 bytes
// on whose last two are the CRC of the bytes before. Nothing while no such
// frame is there, so bytes after the frame (the window's 00 filler after a
// read) do not belong to it.
std::optional<std::size_t> RtuRequestLength(std::span<const std::uint8_t> bytes);

}  // namespace rv

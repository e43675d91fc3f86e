#pragma once

#include "framing/mbap_frames.h"
#include "framing/station_address.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rv {

// A Modbus TCP gateway made to look like a serial line: what a program
// writes is an RTU request, what it reads back are the RTU bytes the sensor
// would have sent. Pure: bytes in, bytes out, no socket.
//
// - request(rtu) takes one RTU request as written (station, PDU, CRC, and
//   any bytes after the frame such as the 00 filler after a read, which go)
//   and gives the MBAP request: the next transaction id (from 1, wrapping),
//   the station as the unit id, the PDU. Bytes that hold no RTU request with
//   a valid CRC give nothing, and the request before stays the one awaited.
// - replies(bytes) takes what the socket delivered, in any segmentation,
//   and gives the RTU frame (unit id as station, PDU, CRC) of each complete
//   MBAP reply that answers the request in flight. A reply with another
//   transaction id, or from another unit, is dropped and counted, as a
//   serial line's master ignores a frame from another station. A request to
//   the common address 250 takes a reply from any unit: a sensor answers it
//   with its own address, and a gateway that passes the station through
//   says so in the unit id.
// - The overloads with an out buffer do the same into a buffer the caller
//   keeps: request() fills it (false: nothing to send), replies() appends;
//   neither allocates once the buffers have grown.
class MbapTranslator {
public:
    std::optional<std::vector<std::uint8_t>> request(std::span<const std::uint8_t> rtu);
    bool request(std::span<const std::uint8_t> rtu, std::vector<std::uint8_t>& mbap);
    std::vector<std::uint8_t> replies(std::span<const std::uint8_t> bytes);
    void replies(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& rtu);

    // Replies dropped for a transaction id or unit id that did not match.
    std::size_t mismatched() const { return m_mismatched; }
    // Bytes skipped to get the stream back into step (see MbapStream).
    std::size_t skipped() const { return m_stream.skipped(); }

private:
    MbapStream m_stream;
    std::uint16_t m_transaction = 0;
    std::optional<std::uint8_t> m_unit;  // of the request in flight
    std::size_t m_mismatched = 0;
};

}  // namespace rv

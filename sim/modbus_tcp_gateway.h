#pragma once

#include "framing/mbap_frames.h"
#include "sensor_session.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rv::sim {

// What a Modbus TCP gateway sends back for one MBAP request.
struct GatewayAnswer {
    // The sensor's reply it stands for; none when no sensor answered the unit.
    std::optional<ReplyEvent> event;
    std::vector<std::uint8_t> wire;  // the MBAP reply
};

// A Modbus TCP gateway in front of the sensors: MBAP requests in, MBAP
// replies out, no I/O. Each request goes to the line as an RTU frame with
// the unit id as station; the reply's PDU comes back under the request's
// transaction id and the station that answered as unit id (so a read at
// the common address 250 says which sensor answered, as the station byte
// does on the line). When no valid reply comes off the line (no sensor at
// that unit, a dropped reply, a CRC that fails, replies that collided) the
// gateway answers exception 0B, target device failed to respond, as real
// gateways do after their serial timeout; line garbage before a reply
// never reaches the network.
class ModbusTcpGateway {
public:
    explicit ModbusTcpGateway(SensorSession& session) : m_session(session) {}

    // Bytes as the connection delivers them, in any segmentation.
    std::vector<GatewayAnswer> receive(std::span<const std::uint8_t> bytes);

    // A new connection starts a new stream.
    void reset() { m_stream.clear(); }

private:
    GatewayAnswer answer(const MbapFrame& request);

    SensorSession& m_session;
    MbapStream m_stream;
};

}  // namespace rv::sim

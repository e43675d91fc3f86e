/*
 * Carries Modbus TCP requests to the simulated serial line and the replies back. receive() feeds
 * the stream and answers each complete frame it yields, in order; answer() passes the request to
 * the session as an RTU frame and wraps the outcome.
 */
#include "modbus_tcp_gateway.h"

#include "framing/function_codes.h"

namespace rv::sim {

std::vector<GatewayAnswer> ModbusTcpGateway::receive(std::span<const std::uint8_t> bytes)
{
    m_stream.append(bytes);
    std::vector<GatewayAnswer> answers;
    while (const std::optional<MbapFrame> request = m_stream.next())
        answers.push_back(answer(*request));
    return answers;
}

GatewayAnswer ModbusTcpGateway::answer(const MbapFrame& request)
{
    GatewayAnswer answer;
    const std::vector<ReplyEvent> events = m_session.receive(RtuFrameOf(request.unit, request.pdu));
    if (!events.empty())
        answer.event = events.front();
    const ReplyEvent* event = answer.event ? &*answer.event : nullptr;
    // DeviceFailure is not excluded, so that reply is passed on like a normal one. An answering
    // count above 1 is a collision.
    const bool replied = event != nullptr && event->fault != ReplyFault::Dropped &&
                         event->fault != ReplyFault::Corrupted && event->answering == 1;
    if (!replied) {
        const std::uint8_t function = request.pdu.empty() ? 0 : request.pdu.front();
        // A failed read, function 03, comes back as 83 0B.
        answer.wire = EncodeMbap({request.transaction, request.unit,
                                  {static_cast<std::uint8_t>(function | kExceptionBit), kGatewayTargetFailed}});
        return answer;
    }
    // Station in front and CRC behind stay on the line.
    const Bytes& reply = event->reply;
    // A reply of 01 03 02 00 2A and two CRC bytes gives unit 01 and PDU 03 02 00 2A.
    answer.wire = EncodeMbap({request.transaction, reply.front(), Bytes(reply.begin() + 1, reply.end() - 2)});
    return answer;
}

}  // namespace rv::sim

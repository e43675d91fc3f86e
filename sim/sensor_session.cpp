#include "sensor_session.h"

#include "framing/function_codes.h"

namespace rv::sim {

namespace {

// Percentages are resolved to hundredths.
constexpr std::uint32_t kRollScale = 10000;

bool isRead(const Bytes& request)
{
    return request[1] == kReadHoldingRegisters || request[1] == kReadInputRegisters;
}

// Sensors that talk at once on RS-485: wherever one drives a 0 the line
// reads 0, and the longer frame's tail comes through alone.
Bytes collided(const std::vector<Reply>& replies)
{
    Bytes wire;
    for (const Reply& reply : replies) {
        for (std::size_t i = 0; i < reply.bytes.size(); ++i) {
            if (i < wire.size())
                wire[i] &= reply.bytes[i];
            else
                wire.push_back(reply.bytes[i]);
        }
    }
    return wire;
}

}  // namespace

SensorSession::SensorSession(SensorSetup setup, FaultSettings faults)
    : m_sensors{SensorModel(setup)}, m_faults(faults), m_random(faults.seed)
{
}

SensorSession SensorSession::SharedLine(const std::vector<SensorSetup>& sensors, FaultSettings faults)
{
    SensorSession session(sensors.empty() ? SensorSetup{} : sensors.front(), faults);
    for (std::size_t i = 1; i < sensors.size(); ++i)
        session.m_sensors.emplace_back(sensors[i]);
    return session;
}

std::vector<ReplyEvent> SensorSession::receive(std::span<const std::uint8_t> bytes)
{
    m_assembler.append(bytes);
    std::vector<ReplyEvent> events;
    while (const auto request = m_assembler.next()) {
        if (auto event = answer(*request))
            events.push_back(std::move(*event));
    }
    return events;
}

std::optional<ReplyEvent> SensorSession::answer(const Bytes& request)
{
    const bool faulty = !m_faults.faultyReplies || m_replies < *m_faults.faultyReplies;
    // Every decision is drawn for every request, so one fault's share does
    // not shift which replies another fault hits.
    const bool drop = roll(m_faults.dropPercent);
    const bool fail = roll(m_faults.exceptionPercent);
    const bool damage = roll(m_faults.corruptPercent);

    ReplyFault fault = ReplyFault::None;
    if (faulty && drop)
        fault = ReplyFault::Dropped;
    else if (faulty && fail && isRead(request))
        fault = ReplyFault::DeviceFailure;
    else if (faulty && damage)
        fault = ReplyFault::Corrupted;

    std::vector<Reply> replies;
    for (SensorModel& sensor : m_sensors) {
        if (auto answer = sensor.respond(
                request, fault == ReplyFault::DeviceFailure ? ReadMode::DeviceFailure : ReadMode::Normal))
            replies.push_back(std::move(*answer));
    }
    if (replies.empty())
        return std::nullopt;
    const Reply* reply = &replies.front();
    // A read the sensor refused for its own reasons (a bad address, say)
    // stays an ordinary exception.
    if (fault == ReplyFault::DeviceFailure && reply->bytes[2] != kServerDeviceFailure)
        fault = ReplyFault::None;

    ReplyEvent event{++m_replies, reply->kind, fault, faulty, reply->station, reply->held,
                     request, reply->bytes, {}, replies.size()};
    if (fault == ReplyFault::Dropped)
        return event;
    if (faulty) {
        for (std::size_t i = 0; i < m_faults.garbageBytes; ++i)
            event.wire.push_back(static_cast<std::uint8_t>(m_random() & 0xFF));
    }
    Bytes sent = replies.size() > 1 ? collided(replies) : reply->bytes;
    if (fault == ReplyFault::Corrupted)
        corrupt(sent);
    event.wire.insert(event.wire.end(), sent.begin(), sent.end());
    return event;
}

bool SensorSession::roll(double percent)
{
    return static_cast<double>(m_random() % kRollScale) < percent * kRollScale / 100;
}

void SensorSession::corrupt(Bytes& frame)
{
    // Damage a data byte where there is one (the register words of a read),
    // otherwise the function or exception code; the CRC bytes stay as they
    // were, so the frame fails its CRC check.
    const std::size_t body = frame.size() - 2;
    const std::size_t first = body > 3 ? 3 : 1;
    const std::size_t index = first + m_random() % (body - first);
    frame[index] ^= static_cast<std::uint8_t>(1U << (m_random() % 8));
}

}  // namespace rv::sim

/*
 * Answers requests with the simulator's own sensor model, so scripted tests get real reply frames
 * without a child process.
 */
#include "scripted_sensors.h"

#include "framing/request_frames.h"

namespace rv::testing {

using namespace std::chrono_literals;

LineAnswer ScriptedSensors::answer(std::span<const std::uint8_t> request)
{
    const auto events = m_sensors.receive(request);
    // No event means no sensor replied; the empty answer makes the line stay silent.
    if (events.empty())
        return {};
    return {events.front().wire, 2ms};
}

std::vector<std::uint8_t> ScriptedSensors::replyTo(std::uint8_t address)
{
    // Sent through answer, so the shared session handles it like a request from the line.
    const RequestFrame read = BuildStandardRead(address, 0x03, 0, 8);
    return answer(read.bytes()).bytes;
}

}  // namespace rv::testing

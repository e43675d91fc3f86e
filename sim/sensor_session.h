#pragma once

#include "sensor_model.h"
#include "request_assembler.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace rv::sim {

// Faults injected into the replies' content, each off by default. Every
// decision comes from one generator seeded with seed, so a run repeats.
struct FaultSettings {
    double corruptPercent = 0;    // share of replies with one bit flipped after the CRC
    double dropPercent = 0;       // share of replies never sent
    double exceptionPercent = 0;  // share of reads answered with exception 04
    std::size_t garbageBytes = 0; // random bytes sent before every reply
    // Faults apply to the first faultyReplies replies only, then stop, so a
    // test can watch the master recover; none applies them to all replies.
    std::optional<std::size_t> faultyReplies{};
    std::uint32_t seed = 1;
};

enum class ReplyFault { None, Dropped, Corrupted, DeviceFailure };

// One reply the sensor produced, with what it held at that moment.
struct ReplyEvent {
    std::size_t sequence = 0;  // 1 for the first reply
    ReplyKind kind = ReplyKind::Exception;
    ReplyFault fault = ReplyFault::None;
    bool faultsApplied = false;  // within the faulty window; timing faults follow it too
    std::uint8_t station = 0;
    Registers held{};
    Bytes request;  // the frame that was answered
    Bytes reply;    // the sensor's answer before any fault
    Bytes wire;     // what goes on the line: garbage and the reply as damaged; empty when dropped
    // How many sensors answered at once. Above 1 (a request to the common
    // address on a line of several sensors) their replies collided: the
    // fields above are the first sensor's, and wire carries the garble.
    std::size_t answering = 1;
};

// The sensors behind a serial line: request bytes in, reply events out.
// Every sensor hears every request; each answers its own address, and all
// of them the common address 250.
class SensorSession {
public:
    explicit SensorSession(SensorSetup setup = {}, FaultSettings faults = {});
    // Several sensors sharing the line; none given is one default sensor.
    static SensorSession SharedLine(const std::vector<SensorSetup>& sensors, FaultSettings faults = {});

    // Takes bytes as they arrive and answers every complete request in them.
    std::vector<ReplyEvent> receive(std::span<const std::uint8_t> bytes);

    const SensorModel& sensor() const { return m_sensors.front(); }
    const std::vector<SensorModel>& sensors() const { return m_sensors; }

private:
    std::optional<ReplyEvent> answer(const Bytes& request);
    bool roll(double percent);
    void corrupt(Bytes& frame);

    std::vector<SensorModel> m_sensors;
    RequestAssembler m_assembler;
    FaultSettings m_faults;
    std::mt19937 m_random;
    std::size_t m_replies = 0;
};

}  // namespace rv::sim

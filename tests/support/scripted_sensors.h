#pragma once

#include "scripted_line.h"
#include "sim/sensor_session.h"

#include <cstdint>
#include <span>
#include <vector>

namespace rv::testing {

// Sensors 1, 2 and 3 of the simulator's model on one line, as a scripted
// line's responder: each answers 2 ms after the request.
class ScriptedSensors {
public:
    LineAnswer answer(std::span<const std::uint8_t> request);
    // The reply of sensor address to a read of registers 0-7.
    std::vector<std::uint8_t> replyTo(std::uint8_t address);

private:
    sim::SensorSession m_sensors = sim::SensorSession::SharedLine({{.address = 1}, {.address = 2}, {.address = 3}});
};

}  // namespace rv::testing

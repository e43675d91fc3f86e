#pragma once

#include "line_timing.h"
#include "sensor_model.h"
#include "sensor_session.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv::sim {

struct SimOptions {
    // The sensors on the line, at least one; each has its own address, and
    // all but the first their own moisture and voltage.
    std::vector<SensorSetup> sensors{SensorSetup{}};
    FaultSettings faults;
    Pacing pacing;
    // After this many replies the next request finds the device gone.
    std::optional<std::size_t> vanishAfter{};
    std::string linkPath;  // empty: no symlink
    std::string logPath;   // empty: no log; "-": standard error
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    std::optional<SimOptions> options;
    std::string error;  // set when options is empty
};

// The command line after the program name.
ParsedOptions ParseSimOptions(std::span<const std::string_view> arguments);

std::string SimUsage();

}  // namespace rv::sim

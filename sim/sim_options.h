#pragma once

#include "line_noise.h"
#include "line_timing.h"
#include "sensor_model.h"
#include "sensor_session.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv::sim {

// Where --tcp-listen or --mbtcp-listen listens.
struct ListenAddress {
    bool modbusTcp = false;
    std::string host = "127.0.0.1";  // a name or a numeric address, IPv6 without brackets
    std::uint16_t port = 0;          // 0: one the system picks
};

struct SimOptions {
    // The sensors on the line, at least one; each has its own address, and
    // all but the first their own moisture and voltage.
    std::vector<SensorSetup> sensors{SensorSetup{}};
    FaultSettings faults;
    Pacing pacing;
    // --babble, --flood; its seed is --seed.
    LineNoise noise;
    // After this many replies the next request finds the device gone.
    std::optional<std::size_t> vanishAfter{};
    // A TCP listener instead of the pseudo-terminal: the sensors behind a
    // gateway.
    std::optional<ListenAddress> listen;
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

#pragma once

#include "child_process.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace rv::bench {

// Lets a master that polls the simulator run until the simulator's --log
// holds `replies` replies sent (counting any sent before it started), the
// master ends, or limit passes; then stops it with SIGINT, as an operator
// would, and waits for it to end. Returns the sent times the log holds.
std::vector<std::chrono::steady_clock::time_point> RunUntilSent(testing::ChildProcess& master,
                                                                const std::string& log, std::size_t replies,
                                                                std::chrono::milliseconds limit);

}  // namespace rv::bench

#pragma once

#include <chrono>
#include <optional>

namespace rv::bench {

// Resident memory of this process (VmRSS in /proc/self/status), in KiB;
// none where the file is missing.
std::optional<long> ResidentKiB();

// CPU time this process has used so far, user and system together, all
// threads included.
std::chrono::microseconds CpuTime();

}  // namespace rv::bench

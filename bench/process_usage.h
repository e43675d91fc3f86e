#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace rv::bench {

// Resident memory of this process (VmRSS in /proc/self/status), in KiB;
// none where the file is missing.
std::optional<long> ResidentKiB();

// The part of it that is the process's own (RssAnon): heap, stacks and
// other anonymous pages, without the pages of libraries and fonts mapped
// from files, which other programs share.
std::optional<long> AnonymousResidentKiB();

// CPU time this process has used so far, user and system together, all
// threads included.
std::chrono::microseconds CpuTime();

}  // namespace rv::bench

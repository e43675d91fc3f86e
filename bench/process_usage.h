#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace rv::bench {

// Resident memory of this process (VmRSS in /proc/self/status), in KiB;
// none where the file is missing.
std::optional<long> ResidentKiB();

// The most it has been so far (VmHWM), in KiB.
std::optional<long> PeakResidentKiB();

// The part of it that is the process's own (RssAnon): heap, stacks and
// other anonymous pages, without the pages of libraries and fonts mapped
// from files, which other programs share.
std::optional<long> AnonymousResidentKiB();

// CPU time this process has used so far, user and system together, all
// threads included.
std::chrono::microseconds CpuTime();

// How often this process has gone to sleep waiting (voluntary context
// switches, all threads): each is a wake-up of an event loop or a reader.
long VoluntarySwitches();

// Another process's CPU time, user and system, as /proc/PID/stat counts it
// (in clock ticks, 10 ms here); none once the process is gone.
std::optional<std::chrono::microseconds> CpuTimeOf(pid_t pid);

// Another process's resident memory (VmRSS), in KiB.
std::optional<long> ResidentKiBOf(pid_t pid);

// Another process's voluntary context switches (its main thread's, as
// /proc/PID/status gives them).
std::optional<long> VoluntarySwitchesOf(pid_t pid);

}  // namespace rv::bench

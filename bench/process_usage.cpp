/*
 * Takes CPU time and context switches of this process from getrusage, and memory and other
 * processes' figures from text files under /proc. The /proc readers give nullopt when the file
 * can't be read or the field isn't found. Nothing is cached, so usage over a span is the
 * difference between two calls.
 */
#include "process_usage.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace rv::bench {

namespace {

// A number field of a /proc/.../status file.
std::optional<long> statusNumber(const std::string& path, std::string_view field)
{
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line)) {
        // The colon test stops a field from matching a longer name that begins with it.
        if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':')
            continue;
        std::istringstream fields(line.substr(field.size() + 1));
        // Extraction skips the blanks and stops before a unit: "VmRSS:  5120 kB" gives 5120. For
        // voluntary_ctxt_switches the number is a plain count, not KiB.
        long kib = 0;
        if (fields >> kib)
            return kib;
    }
    return std::nullopt;
}

}  // namespace

std::optional<long> ResidentKiB()
{
    return statusNumber("/proc/self/status", "VmRSS");
}

std::optional<long> PeakResidentKiB()
{
    return statusNumber("/proc/self/status", "VmHWM");
}

std::optional<long> AnonymousResidentKiB()
{
    return statusNumber("/proc/self/status", "RssAnon");
}

std::chrono::microseconds CpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& time) {
        return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

long VoluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

std::optional<std::chrono::microseconds> CpuTimeOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The command name in parentheses may hold blanks; the fields after it
    // start with the state (field 3), so utime and stime (14 and 15) are
    // the 12th and 13th.
    const auto nameEnd = line.rfind(')');
    // The search ran from the right because the name itself may contain a closing parenthesis.
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string skipped;
    // Passes over fields 3 to 13, eleven in all.
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system))
        return std::nullopt;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    // Multiplying before dividing keeps fractions of a second: 7 ticks at 100 per second give
    // 70000, where dividing first would give 0.
    return std::chrono::microseconds((user + system) * 1'000'000 / ticksPerSecond);
}

std::optional<long> ResidentKiBOf(pid_t pid)
{
    return statusNumber("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

std::optional<long> VoluntarySwitchesOf(pid_t pid)
{
    return statusNumber("/proc/" + std::to_string(pid) + "/status", "voluntary_ctxt_switches");
}

}  // namespace rv::bench

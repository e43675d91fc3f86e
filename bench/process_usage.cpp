#include "process_usage.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace rv::bench {

namespace {

std::optional<long> statusKiB(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':')
            continue;
        std::istringstream fields(line.substr(field.size() + 1));
        long kib = 0;
        if (fields >> kib)
            return kib;
    }
    return std::nullopt;
}

}  // namespace

std::optional<long> ResidentKiB()
{
    return statusKiB("VmRSS");
}

std::optional<long> AnonymousResidentKiB()
{
    return statusKiB("RssAnon");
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

}  // namespace rv::bench

#include "process_usage.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace rv::bench {

std::optional<long> ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) != 0)
            continue;
        std::istringstream fields(line.substr(6));
        long kib = 0;
        if (fields >> kib)
            return kib;
    }
    return std::nullopt;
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

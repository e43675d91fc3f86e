// Random poll logs, raw and after a good header: reading never crashes,
// every line after the header is a poll, an alarm, a counted bad row or
// blank, and a file refused as no log holds nothing.
#include "master/poll_record.h"
#include "trend/log_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(std::string_view text)
{
    const rv::PastRunLog log = rv::ReadPastRun(text);
    if (!log.error.empty()) {
        if (!log.trends.empty() || log.polls != 0)
            std::abort();
        return;
    }
    if (log.trends.size() != log.names.size())
        std::abort();
    std::size_t polls = 0;
    for (const rv::SensorTrend& trend : log.trends)
        polls += trend.history().size();
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (polls != log.polls || log.polls + log.alarmRows + log.badRows > lines - 1)
        std::abort();
    if ((log.badRows == 0) != (log.firstBadLine == 0))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text);
    check(rv::master::PollCsvHeader() + "\n" + std::string(text));
    return 0;
}

/*
 * Builds a day's log name by pure text work, touching no file; LocalDate turns a moment into the
 * date that DailyLogPath takes.
 */
#include "master/daily_log_path.h"

#include <cstdio>

namespace rv::master {

std::string DailyLogPath(std::string_view path, std::chrono::year_month_day date)
{
    constexpr std::string_view kEnding = ".csv";
    std::string_view stem = path;
    // Only the file's own name loses its ending, never a folder's.
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // The strict comparison leaves a file named just ".csv" whole, giving ".csv-2024-05-01.csv".
    if (stem.size() > nameStart + kEnding.size() && stem.ends_with(kEnding))
        stem.remove_suffix(kEnding.size());
    char day[16];
    std::snprintf(day, sizeof day, "-%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return std::string(stem) + day + std::string(kEnding);
}

std::chrono::year_month_day LocalDate(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset)
{
    // The offset goes in before rounding down to days: 23:30 UTC at +60 minutes is already the
    // next date.
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(time + utcOffset)};
}

}  // namespace rv::master

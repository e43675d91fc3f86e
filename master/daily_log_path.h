#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace rv::master {

// The file a log split by day (rv7316e-monitor --csv-rotate daily) writes on
// a local date: "field.csv" on 2024-05-01 is "field-2024-05-01.csv", in the
// same folder; a name without the .csv ending gets it ("field" is
// "field-2024-05-01.csv"). Each day's file is a log of its own, header
// included.
std::string DailyLogPath(std::string_view path, std::chrono::year_month_day date);

// The local date of a moment, given the local time's offset from UTC then.
std::chrono::year_month_day LocalDate(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset);

}  // namespace rv::master

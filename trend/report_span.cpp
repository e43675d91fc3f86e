/*
 * Turns two wall-clock times split by a comma into a span of epoch milliseconds. Each time is
 * first parsed as if it were UTC, then moved by the offset the log had around that moment. A
 * malformed half or an empty or reversed span gives none.
 */
#include "trend/report_span.h"

#include "trend/decimal_digits.h"

#include <chrono>

namespace rv {

namespace {

// A wall-clock time as if it were UTC, and whether it was a date alone.
struct WallTime {
    std::int64_t ms = 0;
    bool dateOnly = false;
};

std::optional<WallTime> wallTime(std::string_view text)
{
    // The length picks the form: 10 for a date, 16 with minutes, 19 with seconds. It also keeps
    // every fixed index below inside the text.
    if (text.size() != 10 && text.size() != 16 && text.size() != 19)
        return std::nullopt;
    if (text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto year = DecimalDigits(text.substr(0, 4));
    const auto month = DecimalDigits(text.substr(5, 2));
    const auto day = DecimalDigits(text.substr(8, 2));
    if (!year || !month || !day)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // Catches days the calendar lacks, such as 30 February, which the digit checks let through.
    if (!date.ok())
        return std::nullopt;
    auto time = duration_cast<milliseconds>(sys_days(date).time_since_epoch());
    if (text.size() == 10)
        return WallTime{time.count(), true};
    if ((text[10] != 'T' && text[10] != ' ') || text[13] != ':' || (text.size() == 19 && text[16] != ':'))
        return std::nullopt;
    const auto hour = DecimalDigits(text.substr(11, 2));
    const auto minute = DecimalDigits(text.substr(14, 2));
    const auto second = text.size() == 19 ? DecimalDigits(text.substr(17, 2)) : std::optional(0);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    time += hours(*hour) + minutes(*minute) + seconds(*second);
    return WallTime{time.count(), false};
}

// The moment a wall-clock time of the log names: in the offset its rows
// had about then.
std::int64_t momentOf(std::int64_t wallMs, const LogOffsets& offsets)
{
    // The offset is looked up by moment, but only the wall time is known yet. At +120 minutes,
    // 14:00 is first looked up as 14:00 UTC, giving the guess 12:00 UTC; the second lookup uses
    // that guess, which matters when the offset changed in between.
    const std::int64_t guess = wallMs - std::int64_t{offsets.minutesAt(wallMs)} * 60'000;
    return wallMs - std::int64_t{offsets.minutesAt(guess)} * 60'000;
}

}  // namespace

std::optional<ReportSpan> ParseReportSpan(std::string_view text, const LogOffsets& offsets)
{
    constexpr std::int64_t kDayMs = 86'400'000;
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::optional<WallTime> from = wallTime(text.substr(0, comma));
    const std::optional<WallTime> to = wallTime(text.substr(comma + 1));
    if (!from || !to)
        return std::nullopt;
    // The day is added to the wall time before the offset is applied, so a day on which the offset
    // changes still ends at its own midnight. With a fixed offset, the same date twice runs from
    // 00:00:00.000 to 23:59:59.999.
    const ReportSpan span{momentOf(from->ms, offsets),
                          momentOf(to->dateOnly ? to->ms + kDayMs - 1 : to->ms, offsets)};
    if (span.toMs <= span.fromMs)
        return std::nullopt;
    return span;
}

}  // namespace rv

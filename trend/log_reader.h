#pragma once

#include "trend/log_offsets.h"
#include "trend/sensor_trend.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// A poll log (master/poll_log.h) read back for the chart: every sensor it
// names, in the order of their first rows, with its polls in a SensorTrend
// as if they had just been made, and the name its last row gave it.
struct PastRunLog {
    std::vector<SensorTrend> trends;
    std::vector<std::string> names;  // one per trend; empty when unnamed
    LogOffsets offsets;              // the UTC offsets the rows were written in
    std::size_t polls = 0;      // rows taken into the trends
    std::size_t alarmRows = 0;  // alarm rows, known and passed over
    std::size_t badRows = 0;    // rows that could not be read, skipped
    std::size_t firstBadLine = 0;  // the first of them, counting from 1
    // Set (in Chinese) when the file is no poll log at all: then nothing
    // else is.
    std::string error;
};

// text is the whole file, with or without the name column (either layout
// of PollCsvHeader), LF or CRLF line ends, with or without a UTF-8
// byte-order mark (as a spreadsheet saves it). A row that cannot be read (cut
// short, a field that is no time, address or reading, an unknown result)
// is counted and skipped; the rows around it still count.
PastRunLog ReadPastRun(std::string_view text);

// The file at path, read a piece at a time, so no more than the trends and
// a few MiB are held however large it is; error says why when it cannot
// be read or is no regular file (a directory, a FIFO, a device: refused before
// anything is read, never waited on).
PastRunLog ReadPastRunFile(const std::string& path);

// Milliseconds since the epoch of "2024-05-01T14:03:07.250+02:00" (the
// log's LocalTimeText), none for anything else.
std::optional<std::int64_t> ParseLogTime(std::string_view text);

// The same with the offset the time was written in (minutes east of UTC).
struct LogTime {
    std::int64_t ms = 0;
    int offsetMinutes = 0;
};
std::optional<LogTime> ParseLogTimeAndOffset(std::string_view text);

}  // namespace rv

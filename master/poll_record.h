#pragma once

#include "master/register_readings.h"
#include "master/transaction.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace rv::master {

// One poll of registers 0-7 of one sensor, as rv7316e-cli poll prints it and
// as every program that logs polls writes it to CSV (rv7316e-cli poll --csv,
// rv7316e-monitor), so one log format serves them all.
struct PollRecord {
    // When the poll ended, and the local time's offset from UTC then.
    std::chrono::system_clock::time_point time;
    std::chrono::minutes utcOffset{0};
    std::uint8_t address = 0;
    Outcome outcome = Outcome::NoReply;
    // For a reply: registers 0-7.
    std::vector<RegisterReading> registers;
    // For a reply or an exception, in milliseconds.
    double responseMs = 0;
    // Empty for a reply, otherwise VerdictText (what went wrong).
    std::string detail;
    // The operator's name for the sensor; empty when it has none.
    std::string name;
};

// A moisture alarm of one sensor starting or ending, logged among the polls
// as a row whose result is "alarm".
struct AlarmRecord {
    std::chrono::system_clock::time_point time;
    std::chrono::minutes utcOffset{0};
    std::uint8_t address = 0;
    // "dry-start", "dry-end", "wet-start", "wet-end", "silent-start",
    // "silent-end".
    std::string event;
    // The reading that started or ended it, as the moisture column shows
    // readings; empty for a silence.
    std::string moisture;
    std::string name;
};

// The record of a poll of registers 0-7 that ended with this verdict.
PollRecord MakePollRecord(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset,
                          std::uint8_t address, const Verdict& verdict);
// The same in place of what record held: a record kept from poll to poll
// keeps the room of its registers.
void RemakePollRecord(PollRecord& record, std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset,
                      std::uint8_t address, const Verdict& verdict);

// ISO 8601 local time with milliseconds and the offset:
// "2024-05-01T14:03:07.250+02:00".
std::string LocalTimeText(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset);

// "reply", "no-reply", "exception", "bad-reply", "port-lost".
std::string_view OutcomeName(Outcome outcome);

// The CSV columns, without a line end:
//   time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail,name
// Register columns hold the window's texts (34.56, 1.5000, -1.23) for a
// reply and are empty otherwise; response_ms has one decimal, empty when no
// reply came; detail and name go through CsvField (master/record_fields.h).
// An alarm row has "alarm" as its result, the event as its detail and the
// reading in the moisture column.
//
// Logs written before sensors had names end at detail (WithoutName): a log
// of that layout is appended to in it, so its rows keep one shape.
enum class CsvLayout { WithName, WithoutName };
std::string PollCsvHeader(CsvLayout layout = CsvLayout::WithName);
std::string PollCsvRow(const PollRecord& record, CsvLayout layout = CsvLayout::WithName);
std::string AlarmCsvRow(const AlarmRecord& record, CsvLayout layout = CsvLayout::WithName);

// One line for a person:
//   2024-05-01T14:03:07.250+02:00 address=1 moisture=34.56 voltage=100 ... time=12.3ms
//   2024-05-01T14:03:08.250+02:00 address=1 no reply (3 attempts)
std::string PollTextLine(const PollRecord& record);
// The same appended to line: a buffer kept from record to record.
void AppendPollTextLine(std::string& line, const PollRecord& record);

// The totals of a run of polls, as mbpoll sums up its own.
struct PollStatistics {
    long requests = 0;  // requests sent, retries included
    long polls = 0;
    long replies = 0;  // polls answered with a reply
    long timeouts = 0;   // attempts that got no byte
    long crcErrors = 0;
    long exceptions = 0;
    long badReplies = 0;  // attempts with bytes but no reply
    // Response times of the replies, microseconds.
    std::vector<std::uint32_t> responseMicros;

    void add(const Verdict& verdict);
    // Nearest-rank median, minimum and maximum in ms; 0 without replies.
    double minimumMs() const;
    double medianMs() const;
    double maximumMs() const;
};

}  // namespace rv::master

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
};

// The record of a poll of registers 0-7 that ended with this verdict.
PollRecord MakePollRecord(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset,
                          std::uint8_t address, const Verdict& verdict);

// ISO 8601 local time with milliseconds and the offset:
// "2024-05-01T14:03:07.250+02:00".
std::string LocalTimeText(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset);

// "reply", "no-reply", "exception", "bad-reply", "port-lost".
std::string_view OutcomeName(Outcome outcome);

// The CSV columns, without a line end:
//   time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail
// Register columns hold the window's texts (34.56, 1.5000, -1.23) for a
// reply and are empty otherwise; response_ms has one decimal, empty when no
// reply came; detail goes through CsvField (master/record_fields.h).
std::string PollCsvHeader();
std::string PollCsvRow(const PollRecord& record);

// One line for a person:
//   2024-05-01T14:03:07.250+02:00 address=1 moisture=34.56 voltage=100 ... time=12.3ms
//   2024-05-01T14:03:08.250+02:00 address=1 no reply (3 attempts)
std::string PollTextLine(const PollRecord& record);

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

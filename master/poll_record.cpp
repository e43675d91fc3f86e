#include "master/poll_record.h"

#include "master/record_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace rv::master {

namespace {

std::string oneDecimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

PollRecord MakePollRecord(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset,
                          std::uint8_t address, const Verdict& verdict)
{
    PollRecord record{time, utcOffset, address, verdict.outcome, {}, 0, VerdictText(verdict), {}};
    if (verdict.outcome == Outcome::Reply)
        record.registers = ReadingsOf(verdict.frame, 0);
    if (verdict.outcome == Outcome::Reply || verdict.outcome == Outcome::Exception)
        record.responseMs = std::chrono::duration<double, std::milli>(verdict.responseTime).count();
    return record;
}

std::string LocalTimeText(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset)
{
    using namespace std::chrono;
    const auto local = floor<milliseconds>(time) + utcOffset;
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss clock{local - day};
    const long offset = utcOffset.count();
    char text[128];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ld%c%02ld:%02ld",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
                  static_cast<long>(clock.minutes().count()), static_cast<long>(clock.seconds().count()),
                  static_cast<long>(clock.subseconds().count()), offset < 0 ? '-' : '+',
                  std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

std::string_view OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Reply:
        return "reply";
    case Outcome::Exception:
        return "exception";
    case Outcome::NoReply:
        return "no-reply";
    case Outcome::BadReply:
        return "bad-reply";
    case Outcome::PortLost:
        return "port-lost";
    }
    return {};
}

std::string PollCsvHeader(CsvLayout layout)
{
    std::string header = "time,address,result";
    for (const sensor::RegisterRow& sensorRegister : sensor::kRegisters)
        header += "," + std::string(sensorRegister.name);
    header += ",response_ms,detail";
    return layout == CsvLayout::WithName ? header + ",name" : header;
}

std::string PollCsvRow(const PollRecord& record, CsvLayout layout)
{
    std::string row = LocalTimeText(record.time, record.utcOffset) + "," + std::to_string(record.address) +
                      "," + std::string(OutcomeName(record.outcome));
    std::array<std::string, kRegisterCount> texts;
    for (const RegisterReading& reading : record.registers) {
        if (reading.index >= 0 && reading.index < kRegisterCount)
            texts[static_cast<std::size_t>(reading.index)] = reading.text;
    }
    for (const std::string& text : texts)
        row += "," + text;
    const bool answered = record.outcome == Outcome::Reply || record.outcome == Outcome::Exception;
    row += "," + (answered ? oneDecimal(record.responseMs) : std::string());
    row += "," + CsvField(record.detail);
    return layout == CsvLayout::WithName ? row + "," + CsvField(record.name) : row;
}

std::string AlarmCsvRow(const AlarmRecord& record, CsvLayout layout)
{
    std::string row = LocalTimeText(record.time, record.utcOffset) + "," + std::to_string(record.address) +
                      ",alarm," + record.moisture;
    // The other registers and the response time are empty.
    row += std::string(kRegisterCount, ',');
    row += "," + CsvField(record.event);
    return layout == CsvLayout::WithName ? row + "," + CsvField(record.name) : row;
}

std::string PollTextLine(const PollRecord& record)
{
    std::string line = LocalTimeText(record.time, record.utcOffset) + " address=" + std::to_string(record.address);
    for (const RegisterReading& reading : record.registers)
        line += " " + std::string(sensor::kRegisters[static_cast<std::size_t>(reading.index)].name) + "=" + reading.text;
    if (record.outcome == Outcome::Reply)
        return line + " time=" + oneDecimal(record.responseMs) + "ms";
    return line + " " + record.detail;
}

void PollStatistics::add(const Verdict& verdict)
{
    ++polls;
    requests += verdict.attempts;
    timeouts += verdict.timeouts;
    crcErrors += verdict.crcErrors;
    badReplies += verdict.badReplies;
    if (verdict.outcome == Outcome::Exception)
        ++exceptions;
    if (verdict.outcome == Outcome::Reply) {
        ++replies;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(verdict.responseTime).count();
        responseMicros.push_back(static_cast<std::uint32_t>(std::clamp<long long>(micros, 0, UINT32_MAX)));
    }
}

double PollStatistics::minimumMs() const
{
    return responseMicros.empty() ? 0 : *std::ranges::min_element(responseMicros) / 1000.0;
}

double PollStatistics::maximumMs() const
{
    return responseMicros.empty() ? 0 : *std::ranges::max_element(responseMicros) / 1000.0;
}

double PollStatistics::medianMs() const
{
    if (responseMicros.empty())
        return 0;
    std::vector<std::uint32_t> sorted = responseMicros;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>((sorted.size() - 1) / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle / 1000.0;
}

}  // namespace rv::master

/*
 * Turns the verdict of a poll into a PollRecord, writes records as CSV rows or as lines for a
 * person, and sums up a run. RemakePollRecord fills the record, which the writers then read
 * without changing it. The CSV header, poll row and alarm row each build the same columns on their
 * own, so a column added or moved in one must be changed in all three. PollStatistics works from
 * the verdicts, not the records.
 */
#include "master/poll_record.h"

#include "master/record_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace rv::master {

namespace {

// Writes value at `at` in decimal with at least width digits, zero-padded,
// as printf's %0*u writes it; gives the end.
char* putPadded(char* at, unsigned long value, int width)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    static_cast<void>(error);  // 24 digits hold any unsigned long
    // Pads up to width but never cuts: 7 at width 3 gives 007, while 12345 at width 4 keeps its
    // five digits.
    for (auto length = static_cast<int>(end - digits); length < width; ++length)
        *at++ = '0';
    return std::copy(digits, end, at);
}

// Two digits: every field of the time stamp but the year, as %02u writes
// values below 100.
char* putTwoDigits(char* at, unsigned long value)
{
    if (value >= 100)
        return putPadded(at, value, 2);
    *at++ = static_cast<char>('0' + value / 10);
    *at++ = static_cast<char>('0' + value % 10);
    return at;
}

void appendLocalTime(std::string& out, std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset)
{
    using namespace std::chrono;
    // The offset is added before the split so that date and clock both come out local: 23:30 UTC
    // at +60 minutes is 00:30 of the next day. Both floors round towards the past, also before
    // 1970, so local - day is never negative and neither is any clock field.
    const auto local = floor<milliseconds>(time) + utcOffset;
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss clock{local - day};
    const int year = static_cast<int>(date.year());
    const long offset = utcOffset.count();
    // "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ld%c%02ld:%02ld", written in place.
    char text[128];
    char* at = text;
    // As %04d: a year before 0 has its sign within the four places.
    if (year < 0)
        *at++ = '-';
    at = putPadded(at, static_cast<unsigned long>(std::abs(year)), year < 0 ? 3 : 4);
    *at++ = '-';
    at = putTwoDigits(at, static_cast<unsigned>(date.month()));
    *at++ = '-';
    at = putTwoDigits(at, static_cast<unsigned>(date.day()));
    *at++ = 'T';
    at = putTwoDigits(at, static_cast<unsigned long>(clock.hours().count()));
    *at++ = ':';
    at = putTwoDigits(at, static_cast<unsigned long>(clock.minutes().count()));
    *at++ = ':';
    at = putTwoDigits(at, static_cast<unsigned long>(clock.seconds().count()));
    *at++ = '.';
    at = putPadded(at, static_cast<unsigned long>(clock.subseconds().count()), 3);
    *at++ = offset < 0 ? '-' : '+';
    // The sign is written apart because the division would lose it: -30 minutes has 0 hours, yet
    // must read -00:30.
    at = putTwoDigits(at, static_cast<unsigned long>(std::labs(offset) / 60));
    *at++ = ':';
    at = putTwoDigits(at, static_cast<unsigned long>(std::labs(offset) % 60));
    out.append(text, at);
}

// A record's line is written into one string reserved once, room for a
// reply's whole line or row: each record is formatted on every poll, and
// the pieces it used to be joined from were as many allocations.
constexpr std::size_t kLineReserve = 192;

}  // namespace

PollRecord MakePollRecord(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset,
                          std::uint8_t address, const Verdict& verdict)
{
    PollRecord record;
    RemakePollRecord(record, time, utcOffset, address, verdict);
    return record;
}

// Sets every field again, since record may still hold an earlier poll: a timeout after a reply
// must not keep that reply's registers or response time.
void RemakePollRecord(PollRecord& record, std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset,
                      std::uint8_t address, const Verdict& verdict)
{
    record.time = time;
    record.utcOffset = utcOffset;
    record.address = address;
    record.outcome = verdict.outcome;
    record.registers.clear();
    if (verdict.outcome == Outcome::Reply)
        ReadingsInto(record.registers, verdict.frame, 0);
    record.responseMs = 0;
    if (verdict.outcome == Outcome::Reply || verdict.outcome == Outcome::Exception)
        record.responseMs = std::chrono::duration<double, std::milli>(verdict.responseTime).count();
    record.detail = VerdictText(verdict);
    record.name.clear();
}

std::string LocalTimeText(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset)
{
    std::string text;
    text.reserve(32);
    appendLocalTime(text, time, utcOffset);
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
    std::string row;
    row.reserve(kLineReserve);
    appendLocalTime(row, record.time, record.utcOffset);
    row += ',';
    AppendDecimal(row, record.address);
    row += ',';
    row += OutcomeName(record.outcome);
    // One slot for each register column, pointing into record.registers so that no text is copied.
    // A register without a reading stays null and leaves its column empty, so later columns do not
    // shift: register 0 alone at 34.56 gives 34.56 and seven empty columns.
    std::array<const std::string*, kRegisterCount> texts{};
    for (const RegisterReading& reading : record.registers) {
        if (reading.index >= 0 && reading.index < kRegisterCount)
            texts[static_cast<std::size_t>(reading.index)] = &reading.text;
    }
    for (const std::string* text : texts) {
        row += ',';
        if (text)
            row += *text;
    }
    row += ',';
    if (record.outcome == Outcome::Reply || record.outcome == Outcome::Exception)
        AppendOneDecimal(row, record.responseMs);
    row += ',';
    row += CsvField(record.detail);
    if (layout == CsvLayout::WithName) {
        row += ',';
        row += CsvField(record.name);
    }
    return row;
}

// Moisture is the first register column. The kRegisterCount commas after it open the seven other
// register columns and response_ms, and the comma before the event opens detail.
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
    std::string line;
    line.reserve(kLineReserve);
    AppendPollTextLine(line, record);
    return line;
}

// Appends without clearing, so a caller that reuses a buffer empties it first. A reply ends with
// its response time, other outcomes with detail; an exception's time is therefore not shown here.
void AppendPollTextLine(std::string& line, const PollRecord& record)
{
    appendLocalTime(line, record.time, record.utcOffset);
    line += " address=";
    AppendDecimal(line, record.address);
    for (const RegisterReading& reading : record.registers) {
        line += ' ';
        line += sensor::kRegisters[static_cast<std::size_t>(reading.index)].name;
        line += '=';
        line += reading.text;
    }
    if (record.outcome == Outcome::Reply) {
        line += " time=";
        AppendOneDecimal(line, record.responseMs);
        line += "ms";
        return;
    }
    line += ' ';
    line += record.detail;
}

// A poll counts once but its attempts add up: one that was sent three times adds 1 to polls and 3
// to requests.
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
        // Clamping keeps the narrowing to 32 bits from wrapping: a negative time becomes 0, and
        // one beyond UINT32_MAX microseconds, about 71.6 minutes, stays at that limit.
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
    // nth_element reorders its range, so it gets a copy and responseMicros keeps its order of
    // arrival.
    std::vector<std::uint32_t> sorted = responseMicros;
    // An even count picks the lower of the two middle values, without averaging: four times give
    // index 1, five give index 2.
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>((sorted.size() - 1) / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return *middle / 1000.0;
}

}  // namespace rv::master

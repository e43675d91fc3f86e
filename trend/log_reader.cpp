#include "trend/log_reader.h"

#include "master/poll_record.h"
#include "sensor/register_map.h"
#include "trend/regular_file.h"

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <system_error>

namespace rv {

namespace {

constexpr std::size_t kTime = 0;
constexpr std::size_t kAddress = 1;
constexpr std::size_t kResult = 2;
constexpr std::size_t kMoisture = 3;
constexpr std::size_t kDetail = 12;
constexpr std::size_t kName = 13;
constexpr std::size_t kMostFields = 14;

// digits exactly, as a number; none for anything else or more than nine
// of them (no field read here needs more). By hand: it runs a dozen times
// a row, for millions of rows.
std::optional<int> digits(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The fields of one CSV line as RFC 4180 has them (CsvField's quoting); at
// most kMostFields, false when there are more or a quote is left open.
// unquoted holds a field's text when quotes were undone.
bool splitFields(std::string_view line, std::array<std::string_view, kMostFields>& fields, std::size_t& count,
                 std::array<std::string, kMostFields>& unquoted)
{
    count = 0;
    std::size_t at = 0;
    while (true) {
        if (count == kMostFields)
            return false;
        if (at < line.size() && line[at] == '"') {
            std::string& text = unquoted[count];
            text.clear();
            ++at;
            while (true) {
                if (at >= line.size())
                    return false;
                if (line[at] == '"') {
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        text += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                text += line[at++];
            }
            fields[count++] = text;
            if (at == line.size())
                return true;
            if (line[at] != ',')
                return false;
            ++at;
            continue;
        }
        const std::size_t comma = line.find(',', at);
        fields[count++] = line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        if (comma == std::string_view::npos)
            return true;
        at = comma + 1;
    }
}

// The moisture column's text ("34.56", "-1.23") as the register word the
// sensor sent.
std::optional<std::uint16_t> moistureWord(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || text.size() - point != 3)
        return std::nullopt;
    const std::optional<int> whole = digits(text.substr(0, point));
    const std::optional<int> hundredths = digits(text.substr(point + 1));
    if (!whole || !hundredths || *whole > 655)
        return std::nullopt;
    const int value = (*whole * 100 + *hundredths) * (negative ? -1 : 1);
    // The inverse of the moisture register's sign rule (sensor/register_map.h).
    if (value < 0)
        return value >= -(65536 - 20001) ? std::optional(static_cast<std::uint16_t>(value + 65536)) : std::nullopt;
    return value <= 20000 ? std::optional(static_cast<std::uint16_t>(value)) : std::nullopt;
}

std::optional<PollOutcome> outcomeOf(std::string_view result)
{
    if (result == "reply")
        return PollOutcome::Reading;
    if (result == "no-reply")
        return PollOutcome::Timeout;
    if (result == "exception" || result == "bad-reply")
        return PollOutcome::Error;
    if (result == "port-lost")
        return PollOutcome::PortLost;
    return std::nullopt;
}

}  // namespace

std::optional<LogTime> ParseLogTimeAndOffset(std::string_view text)
{
    // 2024-05-01T14:03:07.250+02:00
    if (text.size() != 29 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || (text[23] != '+' && text[23] != '-') || text[26] != ':')
        return std::nullopt;
    const auto year = digits(text.substr(0, 4));
    const auto month = digits(text.substr(5, 2));
    const auto day = digits(text.substr(8, 2));
    const auto hour = digits(text.substr(11, 2));
    const auto minute = digits(text.substr(14, 2));
    const auto second = digits(text.substr(17, 2));
    const auto milli = digits(text.substr(20, 3));
    const auto offsetHours = digits(text.substr(24, 2));
    const auto offsetMinutes = digits(text.substr(27, 2));
    if (!year || !month || !day || !hour || !minute || !second || !milli || !offsetHours || !offsetMinutes)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59 || *offsetMinutes > 59)
        return std::nullopt;
    const int offset = (*offsetHours * 60 + *offsetMinutes) * (text[23] == '-' ? -1 : 1);
    const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + milliseconds(*milli);
    return LogTime{duration_cast<milliseconds>((local - minutes(offset)).time_since_epoch()).count(), offset};
}

std::optional<std::int64_t> ParseLogTime(std::string_view text)
{
    const std::optional<LogTime> time = ParseLogTimeAndOffset(text);
    return time ? std::optional(time->ms) : std::nullopt;
}

namespace {

// Lines in, the log's trends out, however the text is cut into pieces.
class PastRunParser {
public:
    void feed(std::string_view piece)
    {
        if (!m_log.error.empty())
            return;
        if (!m_carry.empty()) {
            // The line cut at the last piece's end, completed.
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos) {
                m_carry.append(piece);
                return;
            }
            m_carry.append(piece.substr(0, end));
            line(m_carry);
            m_carry.clear();
            piece.remove_prefix(end + 1);
        }
        while (!piece.empty() && m_log.error.empty()) {
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos) {
                m_carry.assign(piece);
                return;
            }
            line(piece.substr(0, end));
            piece.remove_prefix(end + 1);
        }
    }

    PastRunLog finish() &&
    {
        if (!m_carry.empty() || m_lineNumber == 0)
            line(m_carry);
        return std::move(m_log);
    }

private:
    void line(std::string_view text)
    {
        ++m_lineNumber;
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (m_lineNumber == 1) {
            header(text);
            return;
        }
        if (!m_log.error.empty() || text.empty())
            return;
        row(text);
    }

    void header(std::string_view text)
    {
        // A spreadsheet that saves as UTF-8 puts a byte-order mark first.
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            text.remove_prefix(kByteOrderMark.size());
        if (text == master::PollCsvHeader(master::CsvLayout::WithName))
            m_fieldCount = kName + 1;
        else if (text == master::PollCsvHeader(master::CsvLayout::WithoutName))
            m_fieldCount = kDetail + 1;
        else
            m_log.error = text.empty() ? "文件是空的，不是轮询记录"
                                       : "第一行不是轮询记录的表头（time,address,result,…），不是本程序或 rv7316e-cli poll 写的记录";
    }

    void bad()
    {
        if (m_log.badRows++ == 0)
            m_log.firstBadLine = m_lineNumber;
    }

    void row(std::string_view text)
    {
        std::size_t count = 0;
        if (!splitFields(text, m_fields, count, m_unquoted) || count != m_fieldCount) {
            bad();
            return;
        }
        const std::optional<LogTime> time = timeOf(m_fields[kTime]);
        const std::optional<int> address = digits(m_fields[kAddress]);
        if (!time || !address || *address < 1 || *address > 250) {
            bad();
            return;
        }
        if (m_fields[kResult] == "alarm") {
            ++m_log.alarmRows;
            return;
        }
        const std::optional<PollOutcome> outcome = outcomeOf(m_fields[kResult]);
        std::optional<std::uint16_t> word = std::uint16_t{0};
        if (outcome == PollOutcome::Reading)
            word = moistureWord(m_fields[kMoisture]);
        if (!outcome || !word) {
            bad();
            return;
        }
        std::size_t& slot = m_index[static_cast<std::size_t>(*address)];
        if (slot == SIZE_MAX) {
            slot = m_log.trends.size();
            m_log.trends.emplace_back(static_cast<std::uint8_t>(*address));
            m_log.names.emplace_back();
        }
        m_log.trends[slot].record(time->ms, *outcome, *word);
        m_log.offsets.add(time->ms, time->offsetMinutes);
        if (m_fieldCount > kName && m_log.names[slot] != m_fields[kName])
            m_log.names[slot] = std::string(m_fields[kName]);
        ++m_log.polls;
    }

    // Rows come a second or so apart: within the minute of the row before
    // (and its offset), only the seconds and milliseconds are new.
    std::optional<LogTime> timeOf(std::string_view text)
    {
        constexpr std::size_t kMinuteEnd = 16;  // "2024-05-01T14:03"
        constexpr std::size_t kOffsetStart = 23;
        if (text.size() == 29 && m_minuteMs && text.substr(0, kMinuteEnd) == m_minute.substr(0, kMinuteEnd) &&
            text.substr(kOffsetStart) == m_minute.substr(kOffsetStart) && text[16] == ':' && text[19] == '.') {
            const std::optional<int> second = digits(text.substr(17, 2));
            const std::optional<int> milli = digits(text.substr(20, 3));
            if (second && milli && *second <= 59)
                return LogTime{*m_minuteMs + *second * 1000 + *milli, m_minuteOffset};
        }
        const std::optional<LogTime> time = ParseLogTimeAndOffset(text);
        if (time) {
            m_minute.assign(text);
            const std::optional<int> second = digits(text.substr(17, 2));
            const std::optional<int> milli = digits(text.substr(20, 3));
            m_minuteMs = time->ms - *second * 1000 - *milli;
            m_minuteOffset = time->offsetMinutes;
        }
        return time;
    }

    PastRunLog m_log;
    std::string m_carry;
    std::string m_minute;  // the last time parsed whole
    std::optional<std::int64_t> m_minuteMs;
    int m_minuteOffset = 0;
    std::size_t m_lineNumber = 0;
    std::size_t m_fieldCount = 0;
    std::array<std::size_t, 256> m_index = filled();
    std::array<std::string_view, kMostFields> m_fields;
    std::array<std::string, kMostFields> m_unquoted;

    static std::array<std::size_t, 256> filled()
    {
        std::array<std::size_t, 256> index;
        index.fill(SIZE_MAX);
        return index;
    }
};

}  // namespace

PastRunLog ReadPastRun(std::string_view text)
{
    PastRunParser parser;
    parser.feed(text);
    return std::move(parser).finish();
}

PastRunLog ReadPastRunFile(const std::string& path)
{
    PastRunParser parser;
    const RegularFileRead file = ReadRegularFileInPieces(path, [&](std::string_view piece) { parser.feed(piece); });
    if (file.ok())
        return std::move(parser).finish();
    PastRunLog log;
    switch (file.refusal) {
    case FileRefusal::CannotOpen:
        log.error = "无法打开：" + std::generic_category().message(file.error);
        break;
    case FileRefusal::Directory:
        log.error = "是目录，不是普通文件";
        break;
    case FileRefusal::Fifo:
        log.error = "是命名管道，不是普通文件";
        break;
    case FileRefusal::Device:
        log.error = "是设备，不是普通文件";
        break;
    case FileRefusal::Socket:
        log.error = "是套接字，不是普通文件";
        break;
    case FileRefusal::NotRegular:
        log.error = "不是普通文件";
        break;
    case FileRefusal::ReadFailed:
        log.error = "读取失败：" + std::generic_category().message(file.error);
        break;
    case FileRefusal::None:
        break;
    }
    return log;
}

}  // namespace rv

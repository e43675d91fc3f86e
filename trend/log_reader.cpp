#include "trend/log_reader.h"

#include "master/poll_record.h"
#include "sensor/register_map.h"
#include "trend/decimal_digits.h"
#include "trend/regular_file.h"

#include <array>
#include <chrono>
#include <deque>
#include <future>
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
    const std::optional<int> whole = DecimalDigits(text.substr(0, point));
    const std::optional<int> hundredths = DecimalDigits(text.substr(point + 1));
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
    const auto year = DecimalDigits(text.substr(0, 4));
    const auto month = DecimalDigits(text.substr(5, 2));
    const auto day = DecimalDigits(text.substr(8, 2));
    const auto hour = DecimalDigits(text.substr(11, 2));
    const auto minute = DecimalDigits(text.substr(14, 2));
    const auto second = DecimalDigits(text.substr(17, 2));
    const auto milli = DecimalDigits(text.substr(20, 3));
    const auto offsetHours = DecimalDigits(text.substr(24, 2));
    const auto offsetMinutes = DecimalDigits(text.substr(27, 2));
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

// One row read, before it is taken into its trend.
struct ParsedRow {
    std::int64_t ms = 0;
    std::int32_t offsetMinutes = 0;
    std::uint16_t word = 0;
    std::uint8_t address = 0;
    PollOutcome outcome = PollOutcome::Reading;
};

// The rows of a run of whole lines, in order: what each row says, and what
// cannot be read, by line number within the run.
struct ParsedLines {
    std::vector<ParsedRow> rows;
    // A row whose name differs from the one before it for that address:
    // the index of the row and the name.
    std::vector<std::pair<std::size_t, std::string>> names;
    std::size_t lines = 0;
    std::size_t alarmRows = 0;
    std::size_t badRows = 0;
    std::size_t firstBadLine = 0;  // within the run, from 1
};

// Reads whole lines of the body of a log whose header gave fieldCount
// fields. Holds nothing between runs but what makes the next one quicker.
class LineParser {
public:
    explicit LineParser(std::size_t fieldCount) : m_fieldCount(fieldCount) {}

    // text: whole lines, the last one with or without its line end.
    ParsedLines parse(std::string_view text)
    {
        ParsedLines parsed;
        parsed.rows.reserve(text.size() / 64);
        // Each run says its sensors' names afresh: the run before it in
        // the file may have gone to another parser.
        m_named.fill(false);
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++parsed.lines;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (!line.empty())
                row(line, parsed);
        }
        return parsed;
    }

private:
    void row(std::string_view text, ParsedLines& parsed)
    {
        const auto bad = [&] {
            if (parsed.badRows++ == 0)
                parsed.firstBadLine = parsed.lines;
        };
        std::size_t count = 0;
        if (!splitFields(text, m_fields, count, m_unquoted) || count != m_fieldCount) {
            bad();
            return;
        }
        const std::optional<LogTime> time = timeOf(m_fields[kTime]);
        const std::optional<int> address = DecimalDigits(m_fields[kAddress]);
        if (!time || !address || *address < 1 || *address > 250) {
            bad();
            return;
        }
        if (m_fields[kResult] == "alarm") {
            ++parsed.alarmRows;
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
        if (m_fieldCount > kName) {
            std::string& last = m_names[static_cast<std::size_t>(*address)];
            if (!m_named[static_cast<std::size_t>(*address)] || last != m_fields[kName]) {
                last = std::string(m_fields[kName]);
                m_named[static_cast<std::size_t>(*address)] = true;
                parsed.names.emplace_back(parsed.rows.size(), last);
            }
        }
        parsed.rows.push_back({time->ms, time->offsetMinutes, *word, static_cast<std::uint8_t>(*address), *outcome});
    }

    // Rows come a second or so apart: within the minute of the row before
    // (and its offset), only the seconds and milliseconds are new.
    std::optional<LogTime> timeOf(std::string_view text)
    {
        constexpr std::size_t kMinuteEnd = 16;  // "2024-05-01T14:03"
        constexpr std::size_t kOffsetStart = 23;
        if (text.size() == 29 && m_minuteMs && text.substr(0, kMinuteEnd) == m_minute.substr(0, kMinuteEnd) &&
            text.substr(kOffsetStart) == m_minute.substr(kOffsetStart) && text[16] == ':' && text[19] == '.') {
            const std::optional<int> second = DecimalDigits(text.substr(17, 2));
            const std::optional<int> milli = DecimalDigits(text.substr(20, 3));
            if (second && milli && *second <= 59)
                return LogTime{*m_minuteMs + *second * 1000 + *milli, m_minuteOffset};
        }
        const std::optional<LogTime> time = ParseLogTimeAndOffset(text);
        if (time) {
            m_minute.assign(text);
            const std::optional<int> second = DecimalDigits(text.substr(17, 2));
            const std::optional<int> milli = DecimalDigits(text.substr(20, 3));
            m_minuteMs = time->ms - *second * 1000 - *milli;
            m_minuteOffset = time->offsetMinutes;
        }
        return time;
    }

    std::size_t m_fieldCount;
    std::array<std::string_view, kMostFields> m_fields;
    std::array<std::string, kMostFields> m_unquoted;
    // The name each address had at the last row of this run.
    std::array<std::string, 256> m_names;
    std::array<bool, 256> m_named{};
    std::string m_minute;  // the last time parsed whole
    std::optional<std::int64_t> m_minuteMs;
    int m_minuteOffset = 0;
};

// The number of fields a header announces; 0 for no poll log's header.
std::size_t fieldCountOf(std::string_view header)
{
    if (!header.empty() && header.back() == '\r')
        header.remove_suffix(1);
    // A spreadsheet that saves as UTF-8 puts a byte-order mark first.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (header.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        header.remove_prefix(kByteOrderMark.size());
    if (header == master::PollCsvHeader(master::CsvLayout::WithName))
        return kName + 1;
    if (header == master::PollCsvHeader(master::CsvLayout::WithoutName))
        return kDetail + 1;
    return 0;
}

// Runs of lines parsed, taken into the trends in the order of the file.
class PastRunBuilder {
public:
    void take(const ParsedLines& parsed)
    {
        if (parsed.badRows > 0 && m_log.badRows == 0)
            m_log.firstBadLine = m_lines + parsed.firstBadLine;
        m_log.badRows += parsed.badRows;
        m_log.alarmRows += parsed.alarmRows;
        m_lines += parsed.lines;
        auto name = parsed.names.begin();
        for (std::size_t i = 0; i < parsed.rows.size(); ++i) {
            const ParsedRow& row = parsed.rows[i];
            std::size_t& slot = m_index[row.address];
            if (slot == SIZE_MAX) {
                slot = m_log.trends.size();
                m_log.trends.emplace_back(row.address);
                m_log.names.emplace_back();
            }
            m_log.trends[slot].record(row.ms, row.outcome, row.word);
            m_log.offsets.add(row.ms, row.offsetMinutes);
            if (name != parsed.names.end() && name->first == i)
                m_log.names[slot] = (name++)->second;
        }
        m_log.polls += parsed.rows.size();
    }

    PastRunLog finish() && { return std::move(m_log); }

private:
    PastRunLog m_log;
    std::size_t m_lines = 1;  // the header's
    std::array<std::size_t, 256> m_index = unused();

    static std::array<std::size_t, 256> unused()
    {
        std::array<std::size_t, 256> index;
        index.fill(SIZE_MAX);
        return index;
    }
};

// Why a file is no poll log: empty, or another first line.
std::string headerError(bool empty)
{
    return empty ? "文件是空的，不是轮询记录"
                 : "第一行不是轮询记录的表头（time,address,result,…），不是本程序或 rv7316e-cli poll 写的记录";
}

// A file's pieces cut into runs of whole lines, parsed on worker threads
// (each run on one, the file's order kept) and taken into the trends on
// the caller's thread: reading the lines is most of the cost, and taking
// them in is short.
class PieceParser {
public:
    void feed(std::string_view piece)
    {
        if (!m_error.empty())
            return;
        if (!m_parser) {
            const std::size_t end = piece.find('\n');
            m_carry.append(piece.substr(0, end));
            if (end == std::string_view::npos)
                return;
            piece.remove_prefix(end + 1);
            const std::size_t fields = fieldCountOf(m_carry);
            if (fields == 0) {
                m_error = headerError(false);
                return;
            }
            m_parser.emplace(fields);
            m_carry.clear();
        }
        const std::size_t lastEnd = piece.rfind('\n');
        if (lastEnd == std::string_view::npos) {
            m_carry.append(piece);
            return;
        }
        std::string run = std::move(m_carry);
        run.append(piece.substr(0, lastEnd + 1));
        m_carry.assign(piece.substr(lastEnd + 1));
        submit(std::move(run));
    }

    PastRunLog finish() &&
    {
        if (m_error.empty() && !m_parser) {
            const std::size_t fields = fieldCountOf(m_carry);
            if (fields == 0)
                m_error = headerError(m_carry.empty());
            m_carry.clear();
            m_parser.emplace(fields);
        }
        if (!m_error.empty()) {
            PastRunLog log;
            log.error = m_error;
            return log;
        }
        if (!m_carry.empty())
            submit(std::move(m_carry));
        while (!m_pending.empty())
            takeOldest();
        return std::move(m_builder).finish();
    }

private:
    // A run at a time per worker; each parser keeps its own time and name
    // caches, so runs go to them in turn and a parser never has two.
    static constexpr std::size_t kWorkers = 3;

    struct Pending {
        std::future<ParsedLines> parsed;
        std::size_t worker;
    };

    void submit(std::string run)
    {
        if (m_pending.size() == kWorkers)
            takeOldest();
        const std::size_t worker = m_next++ % kWorkers;
        if (!m_workers[worker])
            m_workers[worker].emplace(*m_parser);
        LineParser* parser = &*m_workers[worker];
        m_pending.push_back({std::async(std::launch::async,
                                        [parser, text = std::move(run)] { return parser->parse(text); }),
                             worker});
    }

    void takeOldest()
    {
        m_builder.take(m_pending.front().parsed.get());
        m_pending.pop_front();
    }

    std::string m_error;
    std::string m_carry;  // a line cut at a piece's end, or the header so far
    std::optional<LineParser> m_parser;  // the header's, copied to each worker
    std::array<std::optional<LineParser>, kWorkers> m_workers;
    std::size_t m_next = 0;
    std::deque<Pending> m_pending;
    PastRunBuilder m_builder;
};

}  // namespace

PastRunLog ReadPastRun(std::string_view text)
{
    const std::size_t headerEnd = text.find('\n');
    const std::string_view header = text.substr(0, headerEnd);
    const std::size_t fields = fieldCountOf(header);
    PastRunLog failed;
    if (fields == 0) {
        failed.error = headerError(text.empty());
        return failed;
    }
    PastRunBuilder builder;
    LineParser parser(fields);
    if (headerEnd != std::string_view::npos)
        builder.take(parser.parse(text.substr(headerEnd + 1)));
    return std::move(builder).finish();
}

PastRunLog ReadPastRunFile(const std::string& path)
{
    PieceParser parser;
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

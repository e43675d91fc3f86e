/*
 * Writes poll and alarm records to a CSV log and, with daily rotation, changes file when a
 * record's local date does. Both take() overloads share append(), which lets followDay() settle
 * the file before the row is written. A failed day change or write closes the log, so later
 * records fail too until open() succeeds again.
 */
#include "master/run_log.h"

#include "master/daily_log_path.h"

namespace rv::master {

LogEvent RunLog::open(const std::string& path, LogRotation rotation, std::chrono::system_clock::time_point now,
                  std::chrono::minutes utcOffset)
{
    m_base = path;
    m_rotation = rotation;
    return openFile(rotation == LogRotation::Daily ? DailyLogPath(path, LocalDate(now, utcOffset)) : path);
}

LogEvent RunLog::openFile(const std::string& path)
{
    const PollLogStatus opened = m_log.open(path);
    return {opened.ok() ? LogEvent::Kind::Opened : LogEvent::Kind::Failed, path, opened, m_log.layout()};
}

bool RunLog::followDay(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset)
{
    if (m_rotation != LogRotation::Daily)
        return true;
    const std::string path = DailyLogPath(m_base, LocalDate(time, utcOffset));
    // The paths are compared, not the order of the dates, so a record dated earlier than the last
    // one switches files as well.
    if (path == m_log.path())
        return true;
    const LogEvent opened = openFile(path);
    if (m_listener)
        m_listener(opened);
    return opened.kind == LogEvent::Kind::Opened;
}

SinkResult RunLog::take(const PollRecord& record)
{
    return append(record);
}

SinkResult RunLog::take(const AlarmRecord& record)
{
    return append(record);
}

template <typename Record>
SinkResult RunLog::append(const Record& record)
{
    // A closed log fails without an event; a failed day change has already been told to the
    // listener by followDay().
    if (!m_log.isOpen() || !followDay(record.time, record.utcOffset)) {
        m_log.close();
        return SinkResult::Failed;
    }
    // Copied before the write, so the events below name the file this row was meant for.
    const std::string path = m_log.path();
    const PollLogStatus written = m_log.append(record);
    if (written.ok()) {
        if (written.restarted)
            say(LogEvent::Kind::Restarted, path, written);
        return SinkResult::Taken;
    }
    m_log.close();
    say(LogEvent::Kind::Failed, path, written);
    return SinkResult::Failed;
}

void RunLog::say(LogEvent::Kind kind, const std::string& path, const PollLogStatus& status)
{
    if (m_listener)
        m_listener({kind, path, status, m_log.layout()});
}

}  // namespace rv::master

#pragma once

#include "master/poll_log.h"
#include "master/record_sink.h"

#include <chrono>
#include <functional>
#include <string>

namespace rv::master {

// How a run's log is split.
enum class LogRotation {
    None,   // one file, at the path given
    Daily,  // a file a local day (DailyLogPath), each with its header
};

// What befell a run's log, for a front to say in its own words.
struct LogEvent {
    enum class Kind {
        Opened,     // a file was opened for the run or a new day (status: cutLastRow)
        Restarted,  // the path named another file; rows go on in the one now there
        Failed,     // a file could not be opened or a row written (status says why)
    };
    Kind kind = Kind::Opened;
    std::string path;  // the file it concerns
    PollLogStatus status;
    CsvLayout layout = CsvLayout::WithName;  // the open file's, for Opened
};

// A run's CSV log as a record sink: a PollLog at one path, or one that
// follows the local day of each record (its time and UTC offset decide the
// day, so the file a row lands in is the day its time column shows). A row
// that cannot be written fails the take; the log is closed then, so a file
// never has a hole that would pass for a whole one.
class RunLog final : public RecordSink {
public:
    using Listener = std::function<void(const LogEvent&)>;

    explicit RunLog(Listener listener) : m_listener(std::move(listener)) {}

    // Opens the file for the moment given (the day's file with Daily): an
    // Opened or a Failed event, returned rather than told to the listener,
    // which hears of what happens to the log during the run.
    LogEvent open(const std::string& path, LogRotation rotation, std::chrono::system_clock::time_point now,
              std::chrono::minutes utcOffset);
    void close() { m_log.close(); }
    bool isOpen() const { return m_log.isOpen(); }
    // The open file's path and columns.
    const std::string& path() const { return m_log.path(); }
    CsvLayout layout() const { return m_log.layout(); }

    SinkResult take(const PollRecord& record) override;
    SinkResult take(const AlarmRecord& record) override;

private:
    template <typename Record>
    SinkResult append(const Record& record);
    LogEvent openFile(const std::string& path);
    // With Daily, the file of the record's day open; false when it cannot be.
    bool followDay(std::chrono::system_clock::time_point time, std::chrono::minutes utcOffset);
    void say(LogEvent::Kind kind, const std::string& path, const PollLogStatus& status);

    Listener m_listener;
    PollLog m_log;
    std::string m_base;  // the path as given, before a day's date
    LogRotation m_rotation = LogRotation::None;
};

}  // namespace rv::master

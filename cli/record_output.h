#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <string>

class QSocketNotifier;

namespace rv::cli {

// Standard output for records, one line each, with every write checked.
//
// Two ways to meet a reader that does not keep up:
// - Waiting (the default): each record is written whole before the call
//   returns, so a slow reader slows the program down. The wait also
//   watches a wake descriptor (StopSignals::wakeDescriptor): once that is
//   readable and the reader still takes nothing, the record is given up,
//   so a signal ends a run even against a full pipe.
// - Buffered (a poll with a log): records queue in a bounded buffer that
//   goes out as fast as the reader takes it, never waiting; a record that
//   does not fit is dropped and counted. The log holds every row, and the
//   poll's timing never waits for the reader.
//
// The descriptor's flags are never changed: O_NONBLOCK belongs to the open
// file description, which the shell, other writers of the same pipe and
// whatever runs after this program share, so setting it would make their
// writes fail. Instead a write waits for poll()'s POLLOUT and takes at most
// PIPE_BUF bytes, which a pipe then accepts without blocking (a terminal or
// a file the same way); a socket is sent to with MSG_DONTWAIT.
//
// A reader that went away (EPIPE: SIGPIPE must be ignored) closes the
// output, any other failure fails it; either way ended() follows from the
// event loop, and later records are dropped silently.
class RecordOutput final : public QObject {
    Q_OBJECT

public:
    enum class State { Open, Closed, Failed };

    explicit RecordOutput(int fd, QObject* parent = nullptr);
    ~RecordOutput() override;
    RecordOutput(const RecordOutput&) = delete;
    RecordOutput& operator=(const RecordOutput&) = delete;

    // Waiting mode: a readable wake descriptor gives up a record's wait.
    void setWakeDescriptor(int fd) { m_wake = fd; }
    // Buffered mode from now on, holding at most capacity bytes.
    void buffer(std::size_t capacity);

    // One record, without its line end (added to it in place).
    void write(std::string line);
    // The same from a buffer the caller keeps from record to record: the
    // line end is added in place and taken off again, so the buffer keeps
    // its room and allocates nothing a record.
    void writeKept(std::string& line);

    // Buffered mode: writes what is queued, waiting at most timeout (less
    // when the wake descriptor turns readable); what is left is dropped.
    void finish(std::chrono::milliseconds timeout);

    State state() const { return m_state; }
    int error() const { return m_error; }  // errno, once Closed or Failed
    // Records not written because the reader did not keep up.
    std::uint64_t dropped() const { return m_dropped; }

signals:
    void ended();

private:
    enum class Sink { Pipe, Socket, Other };

    long long writeSome(const char* bytes, std::size_t size, bool writable);
    // One line, its end included.
    void writeLine(const std::string& line);
    void writeWaiting(const std::string& text);
    void flush();
    void fail(int error);

    int m_fd;
    int m_wake = -1;
    Sink m_sink;
    State m_state = State::Open;
    int m_error = 0;
    bool m_buffered = false;
    std::size_t m_capacity = 0;
    std::string m_pending;  // whole records, the front possibly part-written
    std::uint64_t m_dropped = 0;
    QSocketNotifier* m_writable = nullptr;
};

}  // namespace rv::cli

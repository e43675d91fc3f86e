#pragma once

#include "master/poll_record.h"

#include <cstdint>
#include <string>

namespace rv::master {

// Why a poll log refused to open or to take a row.
enum class PollLogProblem {
    None,
    CannotOpen,      // the system refused the file (error holds errno)
    NotRegularFile,  // a FIFO, a device, a socket (kind says which)
    DanglingLink,    // a symbolic link to nothing: its target is not made
    OtherColumns,    // the file's first line is neither of PollCsvHeader()'s layouts
    Locked,          // another program writes to it
    WriteFailed,     // a row did not reach the file (error holds errno)
};

// What stood at a log's path instead of a regular file.
enum class FileKind { Fifo, Device, Socket, Other };

struct PollLogStatus {
    PollLogProblem problem = PollLogProblem::None;
    int error = 0;                    // errno, for CannotOpen and WriteFailed
    FileKind kind = FileKind::Other;  // for NotRegularFile
    // From append(): the path no longer named the open file (removed,
    // renamed away, replaced), so a new file was opened there for the row;
    // with a problem, the new one could not be.
    bool restarted = false;
    // From open(), and from an append() that restarted: the file's last row
    // had no line end (a run cut off mid-row), so a line end was written
    // after it and new rows start a line of their own. The cut row is left
    // as it is, for a reader to skip.
    bool cutLastRow = false;

    bool ok() const { return problem == PollLogProblem::None; }
    // The system's words for error ("No space left on device"); empty
    // without one.
    std::string systemText() const;
};

// The CSV file every program that polls logs to (rv7316e-cli poll --csv,
// rv7316e-monitor), in PollCsvHeader()'s columns. Standard C++ and POSIX
// (the C runtime's file calls on Windows).
//
// What is guaranteed:
// - The file is appended to, never truncated. A new or empty file gets the
//   header; a file whose first line is another header is refused, so rows
//   never land under columns that do not describe them. A file begun before
//   the name column was added keeps its layout: its rows are written
//   without the name (layout() says so), and nothing in it is touched but
//   a missing line end at its end (the status says so: cutLastRow).
// - Only regular files are taken (a FIFO would block a run, a device would
//   swallow its rows): the file is opened non-blocking and checked. A
//   symbolic link is followed to an existing file, as a shell would; a
//   link to nothing is refused rather than its target made.
// - One writer at a time: the open file holds an advisory lock
//   (flock(LOCK_EX | LOCK_NB)) until close; a second writer is refused,
//   a reader is not. (Windows: the file is opened denying other writers.)
//   The lock is taken before the first line is read or the header written,
//   so two programs making the file at once leave one header.
// - Each row goes to the file in one write as it is appended: a killed
//   process loses nothing appended. A write that fails part-way is cut back
//   to the row's start, so the file never ends in half a row; the failure
//   is reported, and the caller stops logging.
// - Rotation: before each row the path is compared with the open file
//   (device and inode). When it names another file or none (logrotate
//   renamed it, someone removed or replaced it), the row goes to the file
//   now at the path, made with its header when missing, under the same
//   rules as open(); the status says so. (Windows: an open log cannot be
//   renamed or removed.)
class PollLog {
public:
    PollLog() = default;
    ~PollLog();
    PollLog(const PollLog&) = delete;
    PollLog& operator=(const PollLog&) = delete;

    // Closes a file already open first.
    PollLogStatus open(const std::string& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }

    // The open file's columns.
    CsvLayout layout() const { return m_layout; }

    PollLogStatus append(const PollRecord& record);
    PollLogStatus append(const AlarmRecord& record);

private:
    // The row for the open file's layout, after the rotation check.
    template <typename Record>
    PollLogStatus appendRow(const Record& record);
    PollLogStatus writeLine(const std::string& line);
    PollLogStatus checkHeader();
    // Writes a line end when the file does not end in one; headerEnded:
    // the unended line is a row, not the header.
    PollLogStatus endLastLine(bool headerEnded);
    bool stillAtPath() const;

    int m_fd = -1;
    std::string m_path;
    CsvLayout m_layout = CsvLayout::WithName;
    // The open file's identity, to notice a path that names another.
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
};

}  // namespace rv::master

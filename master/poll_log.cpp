#include "master/poll_log.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/types.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rv::master {

namespace {

// A first line longer than this is not our header, whatever follows.
constexpr std::size_t kLongestHeader = 1024;

// What a path is compared with before each row.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The system's file calls the log needs, in one place per system. Each
// returns -1 and leaves errno on failure.
#ifdef _WIN32
// Windows has no advisory lock: the file is opened denying other writers,
// which refuses a second writer the same way (as EACCES).
PollLogStatus openLocked(const std::string& path, int& fd, FileIdentity&)
{
    const errno_t error = _sopen_s(&fd, path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                                   _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (error != 0)
        return {PollLogProblem::CannotOpen, error};
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return {PollLogProblem::NotRegularFile, 0};
    }
    return {};
}

// An open log cannot be renamed or removed: the path names it throughout.
bool namesFile(const std::string&, const FileIdentity&)
{
    return true;
}

long long readAt(int fd, char* buffer, std::size_t size, std::int64_t offset)
{
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    return _read(fd, buffer, static_cast<unsigned>(size));
}

std::int64_t sizeOf(int fd)
{
    struct _stat64 info {};
    return _fstat64(fd, &info) == 0 ? info.st_size : -1;
}

long long writeSome(int fd, const char* bytes, std::size_t size)
{
    return _write(fd, bytes, static_cast<unsigned>(size));
}

int truncateTo(int fd, std::int64_t size)
{
    return _chsize_s(fd, size) == 0 ? 0 : -1;
}

void closeFile(int fd)
{
    _close(fd);
}
#else
FileKind kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return FileKind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::Device;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Other;
}

// Read and write: the header is read back before anything is appended.
// Non-blocking, so a FIFO at the path cannot hold the open up.
constexpr int kOpenFlags = O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// The file at path, made when nothing is there. A symbolic link is followed
// to what exists; a dangling one is not made good, since the file would
// appear wherever the link points.
PollLogStatus openOrMake(const std::string& path, int& fd)
{
    // Made between the two tries by another writer: open that one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        fd = ::open(path.c_str(), kOpenFlags);
        if (fd >= 0)
            return {};
        if (errno != ENOENT)
            return {PollLogProblem::CannotOpen, errno};
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return {PollLogProblem::DanglingLink, 0};
        // O_EXCL: never through a link that appeared meanwhile.
        fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0)
            return {};
        if (errno != EEXIST)
            return {PollLogProblem::CannotOpen, errno};
    }
    return {PollLogProblem::CannotOpen, EEXIST};
}

PollLogStatus openLocked(const std::string& path, int& fd, FileIdentity& identity)
{
    const PollLogStatus opened = openOrMake(path, fd);
    if (!opened.ok())
        return opened;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        PollLogStatus refused{PollLogProblem::NotRegularFile, 0};
        refused.kind = kindOf(info.st_mode);
        ::close(fd);
        return refused;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? PollLogStatus{PollLogProblem::Locked, 0}
                                    : PollLogStatus{PollLogProblem::CannotOpen, error};
    }
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return {};
}

// Whether path still names the open file: one stat a row.
bool namesFile(const std::string& path, const FileIdentity& identity)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_dev) == identity.device &&
           static_cast<std::uint64_t>(info.st_ino) == identity.inode;
}

long long readAt(int fd, char* buffer, std::size_t size, std::int64_t offset)
{
    return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

std::int64_t sizeOf(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

long long writeSome(int fd, const char* bytes, std::size_t size)
{
    return ::write(fd, bytes, size);
}

int truncateTo(int fd, std::int64_t size)
{
    return ::ftruncate(fd, static_cast<off_t>(size));
}

void closeFile(int fd)
{
    ::close(fd);  // releases the lock
}
#endif

}  // namespace

std::string PollLogStatus::systemText() const
{
    return error == 0 ? std::string() : std::generic_category().message(error);
}

PollLog::~PollLog()
{
    close();
}

PollLogStatus PollLog::open(const std::string& path)
{
    close();
    int fd = -1;
    FileIdentity identity;
    const PollLogStatus opened = openLocked(path, fd, identity);
    m_path = path;
    if (!opened.ok())
        return opened;
    m_fd = fd;
    m_device = identity.device;
    m_inode = identity.inode;
    const PollLogStatus header = checkHeader();
    if (!header.ok())
        close();
    return header;
}

PollLogStatus PollLog::checkHeader()
{
    std::string first;
    char buffer[256];
    std::int64_t offset = 0;
    while (first.find('\n') == std::string::npos && first.size() <= kLongestHeader) {
        const long long got = readAt(m_fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {PollLogProblem::CannotOpen, errno};
        if (got == 0)
            break;
        first.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    m_layout = CsvLayout::WithName;
    if (first.empty())
        return writeLine(PollCsvHeader(m_layout));
    const std::size_t headerEnd = first.find('\n');
    const bool headerEnded = headerEnd != std::string::npos;
    first = first.substr(0, headerEnd);
    if (!first.empty() && first.back() == '\r')
        first.pop_back();
    for (const CsvLayout layout : {CsvLayout::WithName, CsvLayout::WithoutName}) {
        if (first == PollCsvHeader(layout)) {
            m_layout = layout;
            return endLastLine(headerEnded);
        }
    }
    return {PollLogProblem::OtherColumns, 0};
}

PollLogStatus PollLog::endLastLine(bool headerEnded)
{
    const std::int64_t size = sizeOf(m_fd);
    if (size < 0)
        return {PollLogProblem::CannotOpen, errno};
    char last = '\n';
    while (true) {
        const long long got = readAt(m_fd, &last, 1, size - 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {PollLogProblem::CannotOpen, errno};
        break;
    }
    if (last == '\n')
        return {};
    // Appended to as it is, the cut row would swallow the next one.
    PollLogStatus ended = writeLine({});
    ended.cutLastRow = ended.ok() && headerEnded;
    return ended;
}

void PollLog::close()
{
    if (m_fd >= 0)
        closeFile(m_fd);
    m_fd = -1;
}

bool PollLog::stillAtPath() const
{
    return namesFile(m_path, FileIdentity{m_device, m_inode});
}

PollLogStatus PollLog::append(const PollRecord& record)
{
    return appendRow(record);
}

PollLogStatus PollLog::append(const AlarmRecord& record)
{
    return appendRow(record);
}

namespace {

std::string rowOf(const PollRecord& record, CsvLayout layout)
{
    return PollCsvRow(record, layout);
}

std::string rowOf(const AlarmRecord& record, CsvLayout layout)
{
    return AlarmCsvRow(record, layout);
}

}  // namespace

template <typename Record>
PollLogStatus PollLog::appendRow(const Record& record)
{
    if (m_fd < 0)
        return {PollLogProblem::WriteFailed, EBADF};
    bool restarted = false;
    bool cutLastRow = false;
    if (!stillAtPath()) {
        const std::string path = m_path;
        PollLogStatus reopened = open(path);
        reopened.restarted = true;
        if (!reopened.ok())
            return reopened;
        restarted = true;
        cutLastRow = reopened.cutLastRow;
    }
    PollLogStatus written = writeLine(rowOf(record, m_layout));
    written.restarted = restarted;
    written.cutLastRow = cutLastRow;
    return written;
}

PollLogStatus PollLog::writeLine(const std::string& line)
{
    const std::string text = line + '\n';
    const std::int64_t before = sizeOf(m_fd);
    if (before < 0)
        return {PollLogProblem::WriteFailed, errno};
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        const long long n = writeSome(m_fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (written == text.size())
        return {};
    // Half a row would join the next run's first row: cut it off.
    if (written > 0 && truncateTo(m_fd, before) != 0 && error == 0)
        error = errno;
    return {PollLogProblem::WriteFailed, error};
}

}  // namespace rv::master

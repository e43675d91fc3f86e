#include "master/poll_log.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rv::master {

namespace {

// A first line longer than this is not our header, whatever follows.
constexpr std::size_t kLongestHeader = 1024;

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
    // Read and write: the header is read back before anything is appended.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return {PollLogProblem::CannotOpen, errno};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {PollLogProblem::NotRegularFile, 0};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? PollLogStatus{PollLogProblem::Locked, 0}
                                    : PollLogStatus{PollLogProblem::CannotOpen, error};
    }
    m_fd = fd;
    m_path = path;
    const PollLogStatus header = checkHeader();
    if (!header.ok())
        close();
    return header;
}

PollLogStatus PollLog::checkHeader()
{
    const std::string header = PollCsvHeader();
    std::string first;
    char buffer[256];
    off_t offset = 0;
    while (first.find('\n') == std::string::npos && first.size() <= kLongestHeader) {
        const ssize_t got = ::pread(m_fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {PollLogProblem::CannotOpen, errno};
        if (got == 0)
            break;
        first.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    if (first.empty())
        return writeLine(header);
    first = first.substr(0, first.find('\n'));
    if (!first.empty() && first.back() == '\r')
        first.pop_back();
    return first == header ? PollLogStatus{} : PollLogStatus{PollLogProblem::OtherColumns, 0};
}

void PollLog::close()
{
    if (m_fd >= 0)
        ::close(m_fd);  // releases the lock
    m_fd = -1;
}

PollLogStatus PollLog::append(const PollRecord& record)
{
    if (m_fd < 0)
        return {PollLogProblem::WriteFailed, EBADF};
    return writeLine(PollCsvRow(record));
}

PollLogStatus PollLog::writeLine(const std::string& line)
{
    const std::string text = line + '\n';
    struct stat before {};
    if (::fstat(m_fd, &before) != 0)
        return {PollLogProblem::WriteFailed, errno};
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(m_fd, text.data() + written, text.size() - written);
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
    // Half a row would join the next writer's first row: cut it off.
    if (written > 0 && ::ftruncate(m_fd, before.st_size) != 0 && error == 0)
        error = errno;
    return {PollLogProblem::WriteFailed, error};
}

}  // namespace rv::master

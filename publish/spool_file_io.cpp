/*
 * Moves whole files between disk and strings through POSIX descriptors, each function that takes a
 * path opening and closing its own. ReadFileStart and ReadFileTail share readInto, which reads at
 * explicit offsets, while ReadWholeFile reads in sequence up to end of file. WriteNewFile builds
 * on WriteAll and adds the fsync. No state is kept between calls.
 */
#include "publish/spool_file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace rv::publish {

namespace {

// Reads from fd into contents[at, contents.size()), as far as the file
// goes, and cuts contents there; how far it got.
std::size_t readInto(int fd, std::string& contents, std::size_t at)
{
    while (at < contents.size()) {
        const ssize_t got = ::pread(fd, contents.data() + at, contents.size() - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        at += static_cast<std::size_t>(got);
    }
    // A file shorter than asked leaves filler behind the bytes read: with room for 100 and a file
    // of 30, contents ends at 30.
    contents.resize(at);
    return at;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& contents)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    contents.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(fd);
            return got == 0;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ReadFileStart(const std::string& path, std::string& contents, std::size_t limit)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of waiting for
    // one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    contents.assign(limit, '\0');
    readInto(fd, contents, 0);
    ::close(fd);
    return true;
}

bool ReadFileTail(const std::string& path, std::string& contents, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // What contents already holds is taken to be the file's first bytes: with 40 held and a size
    // of 100, bytes 40 to 99 are read. A size below 40 would shorten contents and return false.
    const std::size_t from = contents.size();
    contents.resize(static_cast<std::size_t>(size));
    const std::size_t read = readInto(fd, contents, from);
    ::close(fd);
    return read > from;
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller.
            if (put == 0)
                errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool WriteNewFile(const std::string& path, std::string_view text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // close may change errno, so the error of the write or the fsync is kept across it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

void SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace rv::publish

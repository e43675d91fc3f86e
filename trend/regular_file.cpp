/*
 * Opens a path, checks the kind of the opened descriptor and passes a regular file's bytes to a
 * callback, one buffer at a time. Two sets of wrappers with the same signatures hide the system's
 * calls, so the reading loop is the same on Windows and elsewhere. The refusal is settled before
 * the first read, and the descriptor's owner closes it on return or when the callback throws.
 */
#include "trend/regular_file.h"

#include <cerrno>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rv {

namespace {

// The system's calls, in one place per system; each leaves errno on failure.
#ifdef _WIN32
int openForReading(const std::string& path)
{
    int fd = -1;
    // Binary mode keeps CRLF and Ctrl-Z bytes as they are in the file, and _SH_DENYNO lets other
    // programs go on reading and writing it. The call returns its error code, which is copied to
    // errno so that callers find it where the other wrappers leave it.
    const errno_t error = _sopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return fd;
}

FileRefusal kindOf(int fd, long long& size)
{
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0)
        return FileRefusal::CannotOpen;
    size = info.st_size;
    switch (info.st_mode & _S_IFMT) {
    case _S_IFREG:
        return FileRefusal::None;
    case _S_IFDIR:
        return FileRefusal::Directory;
    case _S_IFCHR:
        return FileRefusal::Device;
    default:
        return FileRefusal::NotRegular;
    }
}

long long readSome(int fd, char* buffer, std::size_t size)
{
    // _read takes an unsigned count; the one caller asks for 4 MiB, which fits.
    return _read(fd, buffer, static_cast<unsigned>(size));
}

void closeFile(int fd)
{
    _close(fd);
}
#else
int openForReading(const std::string& path)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before kindOf could
    // refuse it. O_NOCTTY keeps a terminal at the path from becoming the process's controlling
    // terminal, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

FileRefusal kindOf(int fd, long long& size)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return FileRefusal::CannotOpen;
    size = static_cast<long long>(info.st_size);
    if (S_ISREG(info.st_mode))
        return FileRefusal::None;
    if (S_ISDIR(info.st_mode))
        return FileRefusal::Directory;
    if (S_ISFIFO(info.st_mode))
        return FileRefusal::Fifo;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return FileRefusal::Device;
    if (S_ISSOCK(info.st_mode))
        return FileRefusal::Socket;
    return FileRefusal::NotRegular;
}

long long readSome(int fd, char* buffer, std::size_t size)
{
    return ::read(fd, buffer, size);
}

void closeFile(int fd)
{
    ::close(fd);
}
#endif

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            closeFile(m_fd);
    }
    // The source is left at -1, which its destructor skips, so a descriptor is closed once however
    // often it is moved.
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens path and checks it is a regular file; refusal and error say why
// not, with fd then closed or never opened.
Descriptor openRegular(const std::string& path, FileRefusal& refusal, int& error)
{
    long long size = 0;
    Descriptor fd(openForReading(path));
    if (fd.get() < 0) {
        refusal = FileRefusal::CannotOpen;
        error = errno;
        return fd;
    }
    refusal = kindOf(fd.get(), size);
    // Only a failed status call has an errno to report; for a directory, FIFO or device, error
    // stays 0.
    if (refusal == FileRefusal::CannotOpen)
        error = errno;
    return fd;
}

}  // namespace

RegularFileRead ReadRegularFileInPieces(const std::string& path, const std::function<void(std::string_view)>& piece)
{
    // Large enough that the calls cost nothing beside the parsing, small
    // enough not to count in the memory a large file takes.
    constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
    RegularFileRead read;
    const Descriptor fd = openRegular(path, read.refusal, read.error);
    if (!read.ok())
        return read;
    const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kPieceBytes);
    while (true) {
        const long long n = readSome(fd.get(), buffer.get(), kPieceBytes);
        // A signal can interrupt a read before any byte has arrived; nothing is lost, so the same
        // read is made again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Pieces handed over before the failure are not taken back, so a caller has to check
            // the result before relying on them.
            read.refusal = FileRefusal::ReadFailed;
            read.error = errno;
            return read;
        }
        if (n == 0)
            return read;
        // A read may return fewer bytes than asked for, so the view covers n bytes only. The
        // buffer is reused by the next read: the callback must copy what it wants to keep.
        piece(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    }
}

}  // namespace rv

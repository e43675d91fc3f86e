#include "publish/reading_spool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rv::publish {

namespace {

constexpr std::uint64_t kLargestSegment = 1024 * 1024;
constexpr std::size_t kAcknowledgedWidth = 20;
// The most sequences a skipped stretch of a file is taken to hold.
constexpr std::uint64_t kLongestGap = 1 << 16;

std::optional<std::uint64_t> wholeNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A line without its end: "SEQUENCE\tTOPIC\tPAYLOAD".
std::optional<SpooledReading> readingOf(std::string_view line)
{
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = line.find('\t', tab + 1);
    if (second == std::string_view::npos || second == tab + 1)
        return std::nullopt;
    const auto sequence = wholeNumber(line.substr(0, tab));
    if (!sequence || *sequence == 0)
        return std::nullopt;
    return SpooledReading{*sequence, std::string(line.substr(tab + 1, second - tab - 1)),
                          std::string(line.substr(second + 1))};
}

bool readWhole(const std::string& path, std::string& contents)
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

// Reads what a file holds beyond contents, up to size bytes in all.
bool readTail(const std::string& path, std::string& contents, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::size_t from = contents.size();
    contents.resize(static_cast<std::size_t>(size));
    std::size_t at = from;
    while (at < contents.size()) {
        const ssize_t got = ::pread(fd, contents.data() + at, contents.size() - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        at += static_cast<std::size_t>(got);
    }
    ::close(fd);
    contents.resize(at);
    return at > from;
}

// Writes all of text, or fails with errno set.
bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

SpoolStatus failure(SpoolProblem problem, int error)
{
    return {problem, error, 0};
}

}  // namespace

ReadingSpool::~ReadingSpool()
{
    close();
}

void ReadingSpool::close()
{
    // Files whose every reading was acknowledged have nothing to replay.
    if (onDisk()) {
        for (const Segment& segment : m_segments) {
            if (segment.last <= m_acknowledged)
                ::unlink(segmentPath(segment.first).c_str());
        }
    }
    // A clean stop leaves the spool on the disk, not only in the kernel's cache.
    for (const int fd : {m_writeFd, m_ackFd}) {
        if (fd >= 0)
            ::fdatasync(fd);
    }
    for (int* fd : {&m_writeFd, &m_ackFd, &m_lockFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_segments.clear();
    m_acknowledgedAhead.clear();
    m_loaded.clear();
    m_loadedFirst = 0;
    m_readOffset = 0;
    m_bytes = 0;
    m_next = 1;
    m_acknowledged = 0;
    m_sendNext = 1;
    m_dropped = 0;
}

bool ReadingSpool::isWriting(std::size_t index) const
{
    return index + 1 == m_segments.size() && (!onDisk() || m_writeFd >= 0);
}

std::string ReadingSpool::segmentPath(std::uint64_t first) const
{
    char name[32];
    std::snprintf(name, sizeof name, "%020llu.spool", static_cast<unsigned long long>(first));
    return m_directory + "/" + name;
}

SpoolStatus ReadingSpool::open(const std::string& directory, std::uint64_t maxBytes)
{
    close();
    m_directory = directory;
    m_max = std::max<std::uint64_t>(maxBytes, 1);
    m_segmentTarget = std::clamp<std::uint64_t>(m_max / 16, 1, kLargestSegment);
    if (!onDisk())
        return {};
    std::error_code made;
    std::filesystem::create_directories(directory, made);
    if (made)
        return failure(SpoolProblem::CannotUse, made.value());
    m_lockFd = ::open((directory + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        return failure(SpoolProblem::CannotUse, errno);
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(m_lockFd);
        m_lockFd = -1;
        return failure(error == EWOULDBLOCK ? SpoolProblem::Locked : SpoolProblem::CannotUse, error);
    }
    m_ackFd = ::open((directory + "/acknowledged").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_ackFd < 0)
        return failure(SpoolProblem::CannotUse, errno);
    return loadDirectory();
}

SpoolStatus ReadingSpool::loadDirectory()
{
    std::string acknowledged;
    if (readWhole(m_directory + "/acknowledged", acknowledged)) {
        const std::size_t end = acknowledged.find('\n');
        m_acknowledged = wholeNumber(std::string_view(acknowledged).substr(0, end)).value_or(0);
    }
    std::vector<std::pair<std::uint64_t, std::string>> files;
    std::error_code listed;
    for (const auto& entry : std::filesystem::directory_iterator(m_directory, listed)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != 26 || !name.ends_with(".spool"))
            continue;
        if (const auto first = wholeNumber(std::string_view(name).substr(0, 20)))
            files.emplace_back(*first, entry.path().string());
    }
    if (listed)
        return failure(SpoolProblem::CannotUse, listed.value());
    std::ranges::sort(files);
    std::uint64_t highest = m_acknowledged;
    for (const auto& [first, path] : files) {
        std::string contents;
        if (!readWhole(path, contents))
            return failure(SpoolProblem::CannotUse, errno);
        // A line cut short by a kill is not a reading.
        const std::size_t whole = contents.rfind('\n') == std::string::npos ? 0 : contents.rfind('\n') + 1;
        if (whole < contents.size()) {
            if (::truncate(path.c_str(), static_cast<off_t>(whole)) != 0)
                return failure(SpoolProblem::CannotUse, errno);
            contents.resize(whole);
        }
        Segment segment;
        for (std::size_t at = 0; at < contents.size();) {
            const std::size_t end = contents.find('\n', at);
            if (const auto reading = readingOf(std::string_view(contents).substr(at, end - at));
                reading && reading->sequence > segment.last) {
                if (segment.first == 0)
                    segment.first = reading->sequence;
                // A line that was skipped will never be sent: it counts as
                // acknowledged, so the ones after it can leave.
                for (std::uint64_t gap = segment.last + 1; segment.last > 0 && gap < reading->sequence &&
                                                           gap - segment.last <= kLongestGap;
                     ++gap) {
                    if (gap > m_acknowledged)
                        m_acknowledgedAhead.insert(gap);
                }
                segment.last = reading->sequence;
            }
            at = end + 1;
        }
        segment.bytes = contents.size();
        const bool overlaps = !m_segments.empty() && segment.first <= m_segments.back().last;
        if (segment.first == 0 || segment.last <= m_acknowledged || overlaps) {
            // Nothing in it is waiting (or it repeats the file before).
            ::unlink(path.c_str());
            continue;
        }
        highest = std::max(highest, segment.last);
        m_bytes += segment.bytes;
        m_segments.push_back(std::move(segment));
    }
    m_next = highest + 1;
    m_sendNext = m_acknowledged + 1;
    return {};
}

std::optional<std::string_view> ReadingSpool::contentsOf(std::size_t index)
{
    Segment& segment = m_segments[index];
    if (!onDisk())
        return std::string_view(segment.memory);
    if (m_loadedFirst != segment.first) {
        m_readOffset = 0;
        if (!readWhole(segmentPath(segment.first), m_loaded))
            return std::nullopt;
        m_loadedFirst = segment.first;
    } else if (m_loaded.size() < segment.bytes) {
        // The file being written grew: read only what was added.
        if (!readTail(segmentPath(segment.first), m_loaded, segment.bytes))
            return std::nullopt;
    }
    return std::string_view(m_loaded);
}

std::optional<SpooledReading> ReadingSpool::nextUnsent()
{
    while (m_sendNext < m_next) {
        const auto found = std::ranges::find_if(m_segments, [this](const Segment& s) { return s.last >= m_sendNext; });
        if (found == m_segments.end())
            return std::nullopt;
        if (found->first > m_sendNext) {
            m_sendNext = found->first;
            continue;
        }
        const std::size_t index = static_cast<std::size_t>(found - m_segments.begin());
        if (m_loadedFirst != found->first) {
            m_loadedFirst = onDisk() ? 0 : found->first;
            m_readOffset = 0;
        }
        const std::optional<std::string_view> contents = contentsOf(index);
        if (!contents)
            return std::nullopt;
        while (m_readOffset < contents->size()) {
            const std::size_t end = contents->find('\n', m_readOffset);
            const std::string_view line = contents->substr(m_readOffset, end - m_readOffset);
            m_readOffset = end == std::string_view::npos ? contents->size() : end + 1;
            auto reading = readingOf(line);
            if (!reading || reading->sequence < m_sendNext)
                continue;
            if (reading->sequence > m_sendNext && reading->sequence <= found->last) {
                // A gap (a skipped line): go on from this reading.
                m_sendNext = reading->sequence;
            }
            if (m_acknowledgedAhead.contains(reading->sequence)) {
                m_sendNext = reading->sequence + 1;
                continue;
            }
            m_sendNext = reading->sequence + 1;
            return reading;
        }
        // The segment holds nothing from m_sendNext on: go past it.
        m_sendNext = found->last + 1;
    }
    return std::nullopt;
}

void ReadingSpool::resend()
{
    m_sendNext = m_acknowledged + 1;
    m_readOffset = 0;
    m_loadedFirst = 0;
}

SpoolStatus ReadingSpool::acknowledge(std::uint64_t sequence)
{
    if (sequence <= m_acknowledged || sequence >= m_next)
        return {};
    m_acknowledgedAhead.insert(sequence);
    const std::uint64_t before = m_acknowledged;
    for (;;) {
        const std::uint64_t next = m_acknowledged + 1;
        if (m_acknowledgedAhead.erase(next) > 0) {
            m_acknowledged = next;
            continue;
        }
        // No file holds next (it was never written, or its file is gone):
        // it cannot come, so it is not waited for.
        const auto holder = std::ranges::find_if(m_segments, [next](const Segment& s) { return s.last >= next; });
        if (holder != m_segments.end() && holder->first > next) {
            m_acknowledged = holder->first - 1;
            continue;
        }
        break;
    }
    std::erase_if(m_acknowledgedAhead, [this](std::uint64_t s) { return s <= m_acknowledged; });
    // The file being written stays until it is full: a file made and
    // removed for every reading would cost more than the reading.
    while (!m_segments.empty() && m_acknowledged >= m_segments.front().last && !isWriting(0))
        removeFront();
    if (m_acknowledged == before)
        return {};
    return saveAcknowledged();
}

void ReadingSpool::removeFront()
{
    const Segment& front = m_segments.front();
    if (onDisk()) {
        if (m_segments.size() == 1 && m_writeFd >= 0) {
            ::close(m_writeFd);
            m_writeFd = -1;
        }
        ::unlink(segmentPath(front.first).c_str());
    }
    if (m_loadedFirst == front.first) {
        m_loadedFirst = 0;
        m_loaded.clear();
        m_readOffset = 0;
    }
    m_bytes -= front.bytes;
    m_segments.pop_front();
}

SpoolStatus ReadingSpool::saveAcknowledged()
{
    if (!onDisk())
        return {};
    char text[kAcknowledgedWidth + 2];
    std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(m_acknowledged));
    // One short write at the start of the file: never half old, half new.
    if (::pwrite(m_ackFd, text, kAcknowledgedWidth + 1, 0) != static_cast<ssize_t>(kAcknowledgedWidth + 1))
        return failure(SpoolProblem::WriteFailed, errno);
    return {};
}

std::uint64_t ReadingSpool::dropOldest()
{
    const Segment& front = m_segments.front();
    std::uint64_t dropped = 0;
    for (std::uint64_t s = std::max(front.first, m_acknowledged + 1); s <= front.last; ++s)
        dropped += m_acknowledgedAhead.contains(s) ? 0U : 1U;
    m_acknowledged = std::max(m_acknowledged, front.last);
    std::erase_if(m_acknowledgedAhead, [this](std::uint64_t s) { return s <= m_acknowledged; });
    m_sendNext = std::max(m_sendNext, m_acknowledged + 1);
    removeFront();
    return dropped;
}

SpoolStatus ReadingSpool::add(std::string_view topic, std::string_view payload)
{
    const std::uint64_t sequence = m_next;
    const std::string line = std::to_string(sequence) + "\t" + std::string(topic) + "\t" + std::string(payload) + "\n";
    std::uint64_t dropped = 0;
    while (!m_segments.empty() && m_bytes + line.size() > m_max)
        dropped += dropOldest();
    if (dropped > 0) {
        m_dropped += dropped;
        if (const SpoolStatus saved = saveAcknowledged(); !saved.ok())
            return saved;
    }
    SpoolStatus status = append(line);
    status.dropped = dropped;
    if (status.ok())
        ++m_next;
    return status;
}

SpoolStatus ReadingSpool::append(const std::string& line)
{
    const std::uint64_t sequence = m_next;
    const bool fresh = m_segments.empty() || m_segments.back().bytes + line.size() > m_segmentTarget ||
                       (onDisk() && m_writeFd < 0);
    if (fresh) {
        if (m_writeFd >= 0)
            ::close(m_writeFd);
        m_writeFd = -1;
        if (onDisk()) {
            m_writeFd = ::open(segmentPath(sequence).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (m_writeFd < 0)
                return failure(SpoolProblem::WriteFailed, errno);
        }
        m_segments.push_back(Segment{sequence, sequence, 0, {}});
    }
    Segment& segment = m_segments.back();
    if (onDisk()) {
        if (!writeAll(m_writeFd, line)) {
            const int error = errno;
            // Cut back to the line's start, so the file never ends in half a reading.
            if (::ftruncate(m_writeFd, static_cast<off_t>(segment.bytes)) != 0) {
                // The torn line is cut off when the directory is opened again.
            }
            if (segment.bytes == 0) {
                ::close(m_writeFd);
                m_writeFd = -1;
                ::unlink(segmentPath(segment.first).c_str());
                m_segments.pop_back();
            }
            return failure(SpoolProblem::WriteFailed, error);
        }
    } else {
        segment.memory += line;
    }
    segment.last = sequence;
    segment.bytes += line.size();
    m_bytes += line.size();
    return {};
}

std::uint64_t ReadingSpool::waiting() const
{
    std::uint64_t held = 0;
    for (const Segment& segment : m_segments) {
        if (segment.last > m_acknowledged)
            held += segment.last - std::max(segment.first, m_acknowledged + 1) + 1;
    }
    return held - std::min<std::uint64_t>(held, m_acknowledgedAhead.size());
}

}  // namespace rv::publish

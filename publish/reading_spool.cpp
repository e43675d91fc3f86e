#include "publish/reading_spool.h"

#include "publish/spool_check.h"
#include "publish/spool_file_io.h"
#include "publish/spool_file_names.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rv::publish {

namespace {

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
    if (onDisk()) {
        // Files whose every reading was acknowledged have nothing to replay.
        for (const Segment& segment : m_segments) {
            if (segment.last <= m_acknowledged)
                ::unlink(segmentPath(segment.first).c_str());
        }
        if (m_marker.isOpen())
            saveAcknowledged(true);
    }
    // A clean stop leaves the spool on the disk, not only in the kernel's cache.
    if (m_writeFd >= 0)
        ::fdatasync(m_writeFd);
    m_marker.close();
    for (int* fd : {&m_writeFd, &m_lockFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_segments.clear();
    m_acknowledgedAhead.clear();
    m_droppedInFlight.clear();
    m_setAside.clear();
    m_renumbered = 0;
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
    return NumberedPath(m_directory, first, kSpoolSuffix);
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
    if (const SpoolStatus loaded = loadDirectory(); !loaded.ok())
        return loaded;
    if (const std::error_code opened = m_marker.open(directory))
        return failure(SpoolProblem::CannotUse, opened.value());
    return {};
}

SpoolStatus ReadingSpool::loadDirectory()
{
    m_acknowledged = m_marker.read(m_directory);
    const SpoolCheck check = CheckSpoolDirectory(m_directory, m_acknowledged, m_segmentTarget, m_setAside);
    m_renumbered = check.renumbered;
    if (check.error)
        return failure(SpoolProblem::CannotUse, check.error.value());
    std::uint64_t highest = m_acknowledged;
    for (const CheckedSpoolFile& file : check.files) {
        if (file.last <= m_acknowledged) {
            // Nothing in it is waiting.
            ::unlink(file.path.c_str());
            continue;
        }
        highest = std::max(highest, file.last);
        m_bytes += file.bytes;
        m_segments.push_back(Segment{file.first, file.last, file.bytes, {}});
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
        if (!ReadWholeFile(segmentPath(segment.first), m_loaded))
            return std::nullopt;
        m_loadedFirst = segment.first;
    } else if (m_loaded.size() < segment.bytes) {
        // The file being written grew: read only what was added.
        if (!ReadFileTail(segmentPath(segment.first), m_loaded, segment.bytes))
            return std::nullopt;
    }
    return std::string_view(m_loaded);
}

std::optional<SpooledReading> ReadingSpool::nextUnsent()
{
    // Each turn moves m_sendNext on, and it never passes m_next, which the
    // check on open keeps far from the wrap: this ends.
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
            auto reading = ReadingOfLine(NextLine(*contents, m_readOffset));
            if (!reading || reading->sequence < m_sendNext)
                continue;
            m_sendNext = reading->sequence + 1;
            if (m_acknowledgedAhead.contains(reading->sequence))
                continue;
            return reading;
        }
        // The segment holds nothing from m_sendNext on: go past it.
        m_sendNext = std::max(m_sendNext, found->last + 1);
    }
    return std::nullopt;
}

void ReadingSpool::resend()
{
    // Readings given up while in flight will not be acknowledged now.
    m_dropped += m_droppedInFlight.size();
    m_droppedInFlight.clear();
    m_sendNext = m_acknowledged + 1;
    m_readOffset = 0;
    m_loadedFirst = 0;
}

SpoolStatus ReadingSpool::acknowledge(std::uint64_t sequence)
{
    // Given up while in flight, it reached the broker after all.
    if (m_droppedInFlight.erase(sequence) > 0)
        return {};
    if (sequence <= m_acknowledged || sequence >= m_next)
        return {};
    const std::uint64_t before = m_acknowledged;
    // The next one in order, as nearly every acknowledgement is, moves the
    // mark without a stop in the set of those ahead.
    if (sequence == m_acknowledged + 1)
        m_acknowledged = sequence;
    else
        m_acknowledgedAhead.insert(sequence);
    for (;;) {
        const std::uint64_t next = m_acknowledged + 1;
        if (m_acknowledgedAhead.erase(next) > 0) {
            m_acknowledged = next;
            continue;
        }
        // No file holds next (it was dropped, or its file is gone): it
        // cannot come, so it is not waited for.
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
    return saveAcknowledged(false);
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

SpoolStatus ReadingSpool::saveAcknowledged(bool now)
{
    if (!onDisk())
        return {};
    if (const std::error_code failed = m_marker.save(m_acknowledged, now))
        return failure(SpoolProblem::MarkerFailed, failed.value());
    return {};
}

std::uint64_t ReadingSpool::dropOldest()
{
    const Segment& front = m_segments.front();
    std::uint64_t dropped = 0;
    for (std::uint64_t s = std::max(front.first, m_acknowledged + 1); s <= front.last; ++s) {
        if (m_acknowledgedAhead.contains(s))
            continue;
        // One sent may still be acknowledged: it counts as dropped only if
        // its connection is lost first.
        if (s < m_sendNext)
            m_droppedInFlight.insert(s);
        else
            ++dropped;
    }
    m_acknowledged = std::max(m_acknowledged, front.last);
    std::erase_if(m_acknowledgedAhead, [this](std::uint64_t s) { return s <= m_acknowledged; });
    m_sendNext = std::max(m_sendNext, m_acknowledged + 1);
    removeFront();
    return dropped;
}

SpoolStatus ReadingSpool::add(std::string_view topic, std::string_view payload)
{
    const std::uint64_t sequence = m_next;
    // Into the line kept from the last reading: its capacity is reused.
    std::string& line = m_line;
    line.clear();
    AppendSpoolLine(line, sequence, topic, payload);
    std::uint64_t dropped = 0;
    // Set-aside files go first, then the oldest readings. The marker is
    // not written for a drop: the files left say the dropped are gone.
    while (m_bytes + m_setAside.bytes() + line.size() > m_max) {
        if (!m_setAside.empty())
            m_setAside.removeOldest();
        else if (!m_segments.empty())
            dropped += dropOldest();
        else
            break;
    }
    m_dropped += dropped;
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
        if (!WriteAll(m_writeFd, line)) {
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
        // What is read for sending follows the file being written: the line
        // just written joins it here rather than being read back, file by
        // open, read and close, as each reading is sent.
        if (m_loadedFirst == segment.first && m_loaded.size() == segment.bytes)
            m_loaded += line;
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

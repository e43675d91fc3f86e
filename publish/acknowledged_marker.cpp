#include "publish/acknowledged_marker.h"

#include "publish/acknowledged_record.h"
#include "publish/spool_file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace rv::publish {

namespace {

// Sequences a marker may name: far beyond what a poller takes in its life
// (2^62 readings at a million a second last 146,000 years), far enough
// below the wrap that nothing read from disk reaches it.
constexpr std::uint64_t kHighestMarker = std::uint64_t{1} << 62;
// The marker is written after this many acknowledgements or this long after
// the last write, whichever comes first, and on close: a kill replays at
// most that much once more.
constexpr std::uint64_t kMarkerBatch = 64;
constexpr std::chrono::seconds kMarkerLag{1};
constexpr std::size_t kSlotWidth = kAcknowledgedSlotWidth;

std::string markerPath(const std::string& directory)
{
    return directory + "/acknowledged";
}

}  // namespace

AcknowledgedMarker::~AcknowledgedMarker()
{
    close();
}

std::uint64_t AcknowledgedMarker::read(const std::string& directory)
{
    const std::string path = markerPath(directory);
    std::string marker;
    AcknowledgedRecord record;
    if (ReadFileStart(path, marker, 2 * kSlotWidth + 1))
        record = ReadAcknowledgedRecord(marker);
    // Empty, torn or beyond belief: nothing is known to be acknowledged, and
    // the files say what waits (sent once more, never lost).
    const std::uint64_t acknowledged = record.value && *record.value <= kHighestMarker ? *record.value : 0;
    m_slot = record.nextSlot;
    m_saved = acknowledged;
    // The layout before the slots is written anew in slots, whole (a new
    // file renamed over it), so a torn slot is never read as the old layout.
    // Where that cannot be done now, the slots are written over it later.
    if (record.oldLayout) {
        const std::string renewed = path + ".new";
        if (WriteNewFile(renewed, AcknowledgedSlot(acknowledged) + AcknowledgedSlot(acknowledged)))
            ::rename(renewed.c_str(), path.c_str());
        else
            ::unlink(renewed.c_str());
    }
    return acknowledged;
}

std::error_code AcknowledgedMarker::open(const std::string& directory)
{
    m_fd = ::open(markerPath(directory).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return {errno, std::generic_category()};
    return {};
}

std::error_code AcknowledgedMarker::save(std::uint64_t acknowledged, bool now)
{
    if (acknowledged == m_saved)
        return {};
    const auto time = std::chrono::steady_clock::now();
    if (!now && ++m_unsaved < kMarkerBatch && time - m_savedAt < kMarkerLag)
        return {};
    m_unsaved = 0;
    m_savedAt = time;
    // One short write into the slot not written last: a torn one leaves the
    // other whole.
    const std::string slot = AcknowledgedSlot(acknowledged);
    const ssize_t put = ::pwrite(m_fd, slot.data(), slot.size(), static_cast<off_t>(m_slot * kSlotWidth));
    if (put != static_cast<ssize_t>(slot.size())) {
        const int error = put < 0 ? errno : ENOSPC;
        const bool fresh = !m_failing;
        m_failing = true;
        return fresh ? std::error_code(error, std::generic_category()) : std::error_code();
    }
    m_failing = false;
    m_saved = acknowledged;
    m_slot ^= 1U;
    return {};
}

void AcknowledgedMarker::close()
{
    if (m_fd >= 0) {
        // A clean stop leaves the marker on the disk, not only in the kernel's cache.
        ::fdatasync(m_fd);
        ::close(m_fd);
    }
    m_fd = -1;
    m_saved = 0;
    m_unsaved = 0;
    m_savedAt = {};
    m_slot = 0;
    m_failing = false;
}

}  // namespace rv::publish

#pragma once

#include "publish/acknowledged_marker.h"
#include "publish/spool_line.h"
#include "publish/spool_set_aside.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rv::publish {

enum class SpoolProblem {
    None,
    CannotUse,    // the directory cannot be made, read or written (error holds errno)
    Locked,       // another poller uses the directory
    WriteFailed,  // a reading did not reach its file (error holds errno)
    // From acknowledge(): the acknowledged marker could not be written, the
    // first time since it last could (error holds errno). The spool goes
    // on; a restart may send the readings acknowledged since once more.
    MarkerFailed,
};

struct SpoolStatus {
    SpoolProblem problem = SpoolProblem::None;
    int error = 0;
    // From add(): the oldest readings given up to make room for this one.
    std::uint64_t dropped = 0;

    bool ok() const { return problem == SpoolProblem::None; }
};

// Store and forward for the readings a poller publishes: every reading is
// added here before it counts as taken, is sent from here in the order it
// was added, and leaves only when the broker acknowledged it. Standard C++
// and POSIX; no broker in sight.
//
// What is guaranteed:
// - With a directory, each reading reaches its file in one write() before
//   add() returns (cut back to the line's start when it fails part-way), so
//   a poller killed at any moment loses nothing it took; opening the
//   directory again offers every reading not yet acknowledged, oldest
//   first. (The kernel's cache is trusted while running: a power cut can
//   lose the last seconds; close() syncs the files.) Without one, the same
//   in memory, gone with the process.
// - Delivery is at least once: a reading sent and not acknowledged before
//   a connection is lost is sent again after resend(), so the broker may
//   see it twice; its time and address tell the copies apart. After a
//   restart each reading not acknowledged is sent again at least once; the
//   marker of what was acknowledged lags by at most 64 acknowledgements or
//   one second (written on close), so a kill sends at most that many once
//   more.
// - What is read from the directory is checked as hard as a line: open()
//   always ends and nextUnsent() always runs out. Sequences that do not
//   follow one another (out of order, repeated, a gap, a wrap, one beyond
//   2^63) are never followed: the readings are numbered again in the order
//   they were stored, none lost (renumbered() says how many). Lines that
//   are not readings are set aside in DIR/damaged/ (setAside() names the
//   files), never sent, and so is a file larger than any the spool writes
//   (4 MiB), unread. A marker that is empty, torn or beyond 2^62 counts
//   as nothing acknowledged: the files are sent again.
// - The readings held and the set-aside files never take more than
//   maxBytes (one reading, however large, is always taken): when a new one
//   does not fit, set-aside files go first, then the oldest readings, a
//   file at a time (a file holds about maxBytes / 16), and add() says how
//   many readings; dropped() counts them over the spool's life. A reading
//   given up while in flight counts only once its connection is lost
//   without its acknowledgement (resend()).
// - A file leaves the directory once all its readings are acknowledged and
//   no more are written to it (it reached its size, or the spool closed).
// - One poller per directory: it holds an advisory lock (flock) on
//   DIR/lock while open.
//
// The directory holds files NNNNNNNNNNNNNNNNNNNN.spool, named after the
// sequence of their first reading, one line per reading
// "SEQUENCE<TAB>TOPIC<TAB>PAYLOAD", and DIR/acknowledged with the sequence up
// to which every reading was acknowledged (publish/acknowledged_record.h:
// two checked slots written in turn with one pwrite; the single line of 20
// digits of earlier versions is read and replaced on open). A torn last
// line (a kill in the middle of a write) is cut off when the directory is
// opened. While a renumbering is under way
// the originals are NNNN.spool.old and the new files NNNN.spool.new, and
// DIR/renumbered says the new set is whole. The check on opening is
// publish/spool_check.h's; this class keeps the readings in order, sends,
// acknowledges and bounds them.
class ReadingSpool {
public:
    ReadingSpool() = default;
    ~ReadingSpool();
    ReadingSpool(const ReadingSpool&) = delete;
    ReadingSpool& operator=(const ReadingSpool&) = delete;

    // directory empty: in memory only. Readings already in the directory
    // come first.
    SpoolStatus open(const std::string& directory, std::uint64_t maxBytes);
    void close();

    // A new reading at the end. Its topic must hold no tab or line end and
    // its payload no line end.
    SpoolStatus add(std::string_view topic, std::string_view payload);

    // The oldest reading not yet sent (since open or the last resend()),
    // which counts as sent from now on.
    std::optional<SpooledReading> nextUnsent();
    // The connection was lost: every reading not acknowledged is unsent again.
    void resend();
    // The broker took this reading; it leaves the spool (its file goes once
    // every reading in it has). A sequence acknowledged twice, or dropped,
    // is ignored. The marker is written in batches; its failure is
    // MarkerFailed, once until a write succeeds again.
    SpoolStatus acknowledge(std::uint64_t sequence);

    // Readings held that the broker has not acknowledged.
    std::uint64_t waiting() const;
    // Readings given up to make room, since open.
    std::uint64_t dropped() const { return m_dropped; }
    // What open() mended: readings numbered again, files set aside in
    // DIR/damaged/.
    std::uint64_t renumbered() const { return m_renumbered; }
    const std::vector<SetAsideFile>& setAside() const { return m_setAside.putNow(); }
    // The sequence the next reading added will have.
    std::uint64_t nextSequence() const { return m_next; }
    // The readings' files and the set-aside ones.
    std::uint64_t bytes() const { return m_bytes + m_setAside.bytes(); }

private:
    struct Segment {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::uint64_t bytes = 0;
        std::string memory;  // the lines, without a directory
    };

    bool onDisk() const { return !m_directory.empty(); }
    // The segment at index is the one new readings go to.
    bool isWriting(std::size_t index) const;
    std::string segmentPath(std::uint64_t first) const;
    SpoolStatus loadDirectory();
    SpoolStatus append(const std::string& line);
    std::uint64_t dropOldest();
    void removeFront();
    // now: whatever the batch; otherwise only a full batch or a late one.
    SpoolStatus saveAcknowledged(bool now);
    std::optional<std::string_view> contentsOf(std::size_t index);

    std::string m_directory;
    int m_lockFd = -1;
    int m_writeFd = -1;  // the last segment's file, while it takes lines
    AcknowledgedMarker m_marker;
    std::uint64_t m_max = 0;
    std::uint64_t m_segmentTarget = 0;
    std::deque<Segment> m_segments;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_next = 1;
    // Every reading up to this one is acknowledged (or dropped).
    std::uint64_t m_acknowledged = 0;
    // Acknowledged beyond m_acknowledged, out of order.
    std::set<std::uint64_t> m_acknowledgedAhead;
    std::uint64_t m_sendNext = 1;
    std::uint64_t m_dropped = 0;
    // Given up while sent and not yet acknowledged.
    std::set<std::uint64_t> m_droppedInFlight;
    SetAsideFiles m_setAside;
    std::uint64_t m_renumbered = 0;
    // The segment file last read for sending, and where in it.
    std::uint64_t m_loadedFirst = 0;
    std::string m_loaded;
    std::size_t m_readOffset = 0;
    // The line being added, kept for its capacity.
    std::string m_line;
};

}  // namespace rv::publish

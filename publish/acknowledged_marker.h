#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

namespace rv::publish {

// DIR/acknowledged on the disk (its record: publish/acknowledged_record.h):
// read when the spool opens, written in batches while it runs, since a
// fast poll should not pay a write per reading, and on close. POSIX.
class AcknowledgedMarker {
public:
    AcknowledgedMarker() = default;
    ~AcknowledgedMarker();
    AcknowledgedMarker(const AcknowledgedMarker&) = delete;
    AcknowledgedMarker& operator=(const AcknowledgedMarker&) = delete;

    // The sequence up to which the marker says every reading was
    // acknowledged: 0 when it is missing, empty, torn or beyond 2^62. A
    // marker in the layout of earlier versions is written anew in slots.
    std::uint64_t read(const std::string& directory);
    // Opens the marker for writing, made when missing.
    std::error_code open(const std::string& directory);
    bool isOpen() const { return m_fd >= 0; }

    // Writes acknowledged unless the marker holds it already. now: whatever
    // the batch; otherwise only a full batch or a late one. A failure is
    // said the first time since a write last succeeded.
    std::error_code save(std::uint64_t acknowledged, bool now);
    // On the disk, and closed.
    void close();

private:
    int m_fd = -1;
    // What the marker holds, and the acknowledgements since it was written.
    std::uint64_t m_saved = 0;
    std::uint64_t m_unsaved = 0;
    std::chrono::steady_clock::time_point m_savedAt;
    unsigned m_slot = 0;
    bool m_failing = false;
};

}  // namespace rv::publish

#pragma once

#include "publish/spool_set_aside.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace rv::publish {

// The most a spool file takes before the next begins.
inline constexpr std::uint64_t kLargestSegment = 1024 * 1024;

// A spool file as the check left it: sound, named after its first reading.
struct CheckedSpoolFile {
    std::string path;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t bytes = 0;
};

struct SpoolCheck {
    std::error_code error;  // the directory could not be read or mended
    // In order, each sequence the one after the one before.
    std::vector<CheckedSpoolFile> files;
    // Readings numbered again.
    std::uint64_t renumbered = 0;
};

// The check of a spool directory on opening, which makes what it holds
// safe to follow, losing no reading: a renumbering cut short is finished
// or done again, a torn last line is cut off, empty files go, files larger
// than any the spool writes and lines that are not readings go to
// setAside, and sequences that do not follow one another are numbered
// again after acknowledged, in files of about segmentBytes. What the
// guarantees are stands in publish/reading_spool.h. POSIX.
SpoolCheck CheckSpoolDirectory(const std::string& directory, std::uint64_t acknowledged, std::uint64_t segmentBytes,
                               SetAsideFiles& setAside);

}  // namespace rv::publish

#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace rv::publish {

// Why opening the directory put a file in DIR/damaged/.
enum class SetAsideReason {
    NotReadings,  // lines that are not readings (the file's readings are kept)
    TooLarge,     // larger than any file the spool writes: not read
};

struct SetAsideFile {
    std::string path;  // in DIR/damaged/, named after the file it came from
    SetAsideReason reason = SetAsideReason::NotReadings;
};

// DIR/damaged/: what a spool directory held that cannot be sent, kept for
// a person to look at, and counted in the spool's bound until it makes
// room for new readings, oldest first. POSIX.
class SetAsideFiles {
public:
    // The files the folder of directory already holds.
    std::error_code find(const std::string& directory);
    // original, named after number, into the folder. lines empty: the whole
    // original moves (it held nothing else); otherwise a new file holds
    // lines. False with errno set.
    bool put(const std::string& original, std::uint64_t number, const std::string& lines, SetAsideReason reason);
    void removeOldest();
    void clear();

    bool empty() const { return m_files.empty(); }
    std::uint64_t bytes() const { return m_bytes; }
    // The files put there since the folder was found.
    const std::vector<SetAsideFile>& putNow() const { return m_putNow; }

private:
    std::string m_folder;
    // (path, size), oldest first.
    std::deque<std::pair<std::string, std::uint64_t>> m_files;
    std::uint64_t m_bytes = 0;
    std::vector<SetAsideFile> m_putNow;
};

}  // namespace rv::publish

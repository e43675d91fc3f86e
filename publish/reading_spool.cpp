#include "publish/reading_spool.h"

#include "publish/acknowledged_record.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rv::publish {

namespace {

constexpr std::uint64_t kLargestSegment = 1024 * 1024;
// No file this spool writes comes near it (a segment and one line).
constexpr std::uint64_t kLargestFile = 4 * kLargestSegment;
// Sequences a directory may hold and a marker may name: far beyond what a
// poller takes in its life (2^62 readings at a million a second last 146,000
// years), far enough below the wrap that nothing read from disk reaches it.
constexpr std::uint64_t kHighestMarker = std::uint64_t{1} << 62;
constexpr std::uint64_t kHighestSequence = std::uint64_t{1} << 63;
// The marker is written after this many acknowledgements or this long after
// the last write, whichever comes first, and on close: a kill replays at
// most that much once more, and a fast poll does not pay a write per reading.
constexpr std::uint64_t kMarkerBatch = 64;
constexpr std::chrono::seconds kMarkerLag{1};
constexpr std::size_t kDigits = 20;
constexpr std::size_t kSlotWidth = kAcknowledgedSlotWidth;
constexpr const char* kSpoolSuffix = ".spool";
// A file being renumbered: the original until the new set is whole, and the
// new one; the flag file says the new set is whole.
constexpr const char* kOldSuffix = ".spool.old";
constexpr const char* kNewSuffix = ".spool.new";
constexpr const char* kRenumberedFlag = "renumbered";
constexpr const char* kSetAsideFolder = "damaged";

std::optional<std::uint64_t> wholeNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A line without its end: "SEQUENCE\tTOPIC\tPAYLOAD". The sequence is any
// number here; whether it fits its place is the directory check's call.
std::optional<SpooledReading> readingOf(std::string_view line)
{
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = line.find('\t', tab + 1);
    if (second == std::string_view::npos || second == tab + 1)
        return std::nullopt;
    const auto sequence = wholeNumber(line.substr(0, tab));
    if (!sequence)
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
    contents.resize(at);
    return at;
}

// The start of a file, at most limit bytes: a marker that is a device or
// a huge file is read no further than its slots.
bool readStart(const std::string& path, std::string& contents, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    contents.assign(limit, '\0');
    readInto(fd, contents, 0);
    ::close(fd);
    return true;
}

// Reads what a file holds beyond contents, up to size bytes in all.
bool readTail(const std::string& path, std::string& contents, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::size_t from = contents.size();
    contents.resize(static_cast<std::size_t>(size));
    const std::size_t read = readInto(fd, contents, from);
    ::close(fd);
    return read > from;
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

std::string numberName(std::uint64_t number)
{
    char name[kDigits + 1];
    std::snprintf(name, sizeof name, "%020llu", static_cast<unsigned long long>(number));
    return name;
}

// A file of the directory named NUMBER + suffix.
struct NamedFile {
    std::uint64_t number = 0;
    std::string path;
};

std::vector<NamedFile> filesEnding(const std::string& directory, std::string_view suffix, std::error_code& error)
{
    std::vector<NamedFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // Only regular files: a FIFO or a device under a spool name would hold
        // the open up or never end.
        std::error_code kind;
        if (name.size() != kDigits + suffix.size() || !name.ends_with(suffix) || !entry.is_regular_file(kind))
            continue;
        if (const auto number = wholeNumber(std::string_view(name).substr(0, kDigits)))
            files.push_back({*number, entry.path().string()});
    }
    std::ranges::sort(files, {}, &NamedFile::number);
    return files;
}

void syncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A new file holding text, on the disk; false with errno set.
bool writeNewFile(const std::string& path, std::string_view text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

}  // namespace

// What opening found in one file.
struct ReadingSpool::ScannedFile {
    std::string path;
    std::uint64_t number = 0;  // from its name
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t bytes = 0;
};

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
        if (m_ackFd >= 0)
            saveAcknowledged(true);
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
    m_droppedInFlight.clear();
    m_setAside.clear();
    m_setAsideNow.clear();
    m_setAsideBytes = 0;
    m_renumbered = 0;
    m_loaded.clear();
    m_loadedFirst = 0;
    m_readOffset = 0;
    m_bytes = 0;
    m_next = 1;
    m_acknowledged = 0;
    m_savedAcknowledged = 0;
    m_unsaved = 0;
    m_savedAt = {};
    m_slot = 0;
    m_markerFailing = false;
    m_sendNext = 1;
    m_dropped = 0;
}

bool ReadingSpool::isWriting(std::size_t index) const
{
    return index + 1 == m_segments.size() && (!onDisk() || m_writeFd >= 0);
}

std::string ReadingSpool::segmentPath(std::uint64_t first) const
{
    return m_directory + "/" + numberName(first) + kSpoolSuffix;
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
    m_ackFd = ::open((directory + "/acknowledged").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_ackFd < 0)
        return failure(SpoolProblem::CannotUse, errno);
    return {};
}

SpoolStatus ReadingSpool::loadDirectory()
{
    const std::string markerPath = m_directory + "/acknowledged";
    std::string marker;
    AcknowledgedRecord record;
    if (readStart(markerPath, marker, 2 * kSlotWidth + 1))
        record = ReadAcknowledgedRecord(marker);
    // Empty, torn or beyond belief: nothing is known to be acknowledged, and
    // the files say what waits (sent once more, never lost).
    m_acknowledged = record.value && *record.value <= kHighestMarker ? *record.value : 0;
    m_slot = record.nextSlot;
    m_savedAcknowledged = m_acknowledged;
    // The layout before the slots is written anew in slots, whole (a new
    // file renamed over it), so a torn slot is never read as the old layout.
    // Where that cannot be done now, the slots are written over it later.
    if (record.oldLayout) {
        const std::string renewed = markerPath + ".new";
        if (writeNewFile(renewed, AcknowledgedSlot(m_acknowledged) + AcknowledgedSlot(m_acknowledged)))
            ::rename(renewed.c_str(), markerPath.c_str());
        else
            ::unlink(renewed.c_str());
    }
    if (const SpoolStatus finished = finishRenumbering(); !finished.ok())
        return finished;
    if (const SpoolStatus found = findSetAside(); !found.ok())
        return found;
    std::vector<ScannedFile> files;
    bool sound = true;
    if (const SpoolStatus scanned = scan(files, sound); !scanned.ok())
        return scanned;
    if (!sound) {
        if (const SpoolStatus renumbered = renumber(files); !renumbered.ok())
            return renumbered;
        // The files were just written in order: they are sound now.
        files.clear();
        if (const SpoolStatus scanned = scan(files, sound); !scanned.ok())
            return scanned;
    }
    std::uint64_t highest = m_acknowledged;
    for (const ScannedFile& file : files) {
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

// Sound: every line a reading, each sequence the one after the line
// before (within a file and from one file to the next), the first of a
// file its name, none beyond kHighestSequence.
SpoolStatus ReadingSpool::scan(std::vector<ScannedFile>& files, bool& sound)
{
    std::error_code listed;
    std::vector<NamedFile> named = filesEnding(m_directory, kSpoolSuffix, listed);
    if (listed)
        return failure(SpoolProblem::CannotUse, listed.value());
    // Originals of a renumbering that was cut short: it is done again.
    std::vector<NamedFile> originals = filesEnding(m_directory, kOldSuffix, listed);
    if (listed)
        return failure(SpoolProblem::CannotUse, listed.value());
    if (!originals.empty())
        sound = false;
    named.insert(named.end(), originals.begin(), originals.end());
    std::ranges::stable_sort(named, {}, &NamedFile::number);
    std::uint64_t previous = 0;
    for (const NamedFile& entry : named) {
        // Read whole, it could take the memory: set aside unread.
        std::error_code sized;
        if (std::filesystem::file_size(entry.path, sized) > kLargestFile && !sized) {
            if (!setAside(entry.path, entry.number, {}, SetAsideReason::TooLarge))
                return failure(SpoolProblem::CannotUse, errno);
            continue;
        }
        std::string contents;
        if (!readWhole(entry.path, contents))
            return failure(SpoolProblem::CannotUse, errno);
        // A line cut short by a kill is not a reading.
        const std::size_t newline = contents.rfind('\n');
        const std::size_t whole = newline == std::string::npos ? 0 : newline + 1;
        if (whole < contents.size()) {
            if (::truncate(entry.path.c_str(), static_cast<off_t>(whole)) != 0)
                return failure(SpoolProblem::CannotUse, errno);
            contents.resize(whole);
        }
        if (contents.empty()) {
            ::unlink(entry.path.c_str());
            continue;
        }
        ScannedFile file{entry.path, entry.number, 0, 0, contents.size()};
        for (std::size_t at = 0; at < contents.size();) {
            const std::size_t end = contents.find('\n', at);
            const auto reading = readingOf(std::string_view(contents).substr(at, end - at));
            at = end + 1;
            if (!reading) {
                sound = false;
                continue;
            }
            const std::uint64_t sequence = reading->sequence;
            const bool follows = previous == 0 ? sequence > 0 : sequence == previous + 1;
            if (!follows || sequence > kHighestSequence || (file.first == 0 && sequence != entry.number))
                sound = false;
            if (file.first == 0)
                file.first = sequence;
            file.last = sequence;
            previous = sequence;
        }
        if (file.first == 0)
            sound = false;
        files.push_back(std::move(file));
    }
    return {};
}

// Sequences that do not follow one another cannot say what was
// acknowledged or what comes next: a wrap spins the sender, a gap holds
// files for ever, a repeat or a step back goes out of order. Following
// them is never right, and setting their files aside would keep readings
// from the broker, so the readings are numbered again, after the marker,
// in the order they were stored: every one is kept, and their order. An
// exact copy of a line (same sequence, same reading) goes once. Lines that
// are not readings cannot be sent: they are set aside in damaged/, a file
// of nothing else whole. The originals stay until the new files are whole
// (the flag file says so), so a kill in between repeats the work and loses
// nothing.
SpoolStatus ReadingSpool::renumber(const std::vector<ScannedFile>& files)
{
    std::vector<std::string> originals;
    for (const ScannedFile& file : files) {
        std::string original = file.path;
        if (!original.ends_with(kOldSuffix)) {
            original = m_directory + "/" + numberName(file.number) + kOldSuffix;
            if (::rename(file.path.c_str(), original.c_str()) != 0)
                return failure(SpoolProblem::CannotUse, errno);
        }
        originals.push_back(std::move(original));
    }
    const std::uint64_t base = m_acknowledged + 1;
    std::uint64_t next = base;
    std::uint64_t previous = 0;
    bool acknowledgedSoFar = true;
    // A line's sequence and a hash of the rest: a copy is told by both.
    std::set<std::pair<std::uint64_t, std::size_t>> seen;
    int out = -1;
    std::uint64_t outBytes = 0;
    const auto closeOut = [&out] {
        const bool synced = out < 0 || ::fsync(out) == 0;
        if (out >= 0)
            ::close(out);
        out = -1;
        return synced;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string contents;
        if (!readWhole(originals[i], contents)) {
            closeOut();
            return failure(SpoolProblem::CannotUse, errno);
        }
        std::string notReadings;
        bool anyReading = false;
        for (std::size_t at = 0; at < contents.size();) {
            const std::size_t end = contents.find('\n', at);
            const std::string_view line = std::string_view(contents).substr(at, end - at);
            at = end + 1;
            const auto reading = readingOf(line);
            if (!reading) {
                notReadings.append(line).append("\n");
                continue;
            }
            anyReading = true;
            const std::string_view rest = line.substr(line.find('\t'));
            if (!seen.emplace(reading->sequence, std::hash<std::string_view>{}(rest)).second)
                continue;
            // The readings the marker covers, while they come in order.
            if (acknowledgedSoFar && reading->sequence > previous && reading->sequence <= m_acknowledged) {
                previous = reading->sequence;
                continue;
            }
            acknowledgedSoFar = false;
            const std::string renumbered = std::to_string(next) + std::string(rest) + "\n";
            if (out < 0 || outBytes + renumbered.size() > m_segmentTarget) {
                if (!closeOut())
                    return failure(SpoolProblem::CannotUse, errno);
                out = ::open((m_directory + "/" + numberName(next) + kNewSuffix).c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (out < 0)
                    return failure(SpoolProblem::CannotUse, errno);
                outBytes = 0;
            }
            if (!writeAll(out, renumbered)) {
                const int error = errno;
                closeOut();
                return failure(SpoolProblem::CannotUse, error);
            }
            outBytes += renumbered.size();
            ++next;
        }
        if (!notReadings.empty() && !setAside(originals[i], files[i].number, anyReading ? notReadings : std::string(),
                                              SetAsideReason::NotReadings)) {
            const int error = errno;
            closeOut();
            return failure(SpoolProblem::CannotUse, error);
        }
    }
    if (!closeOut())
        return failure(SpoolProblem::CannotUse, errno);
    syncDirectory(m_directory);
    const int flag = ::open((m_directory + "/" + kRenumberedFlag).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (flag < 0)
        return failure(SpoolProblem::CannotUse, errno);
    ::close(flag);
    syncDirectory(m_directory);
    m_renumbered = next - base;
    return finishRenumbering();
}

// lines empty: the whole original moves (it held nothing else).
bool ReadingSpool::setAside(const std::string& original, std::uint64_t number, const std::string& lines,
                            SetAsideReason reason)
{
    const std::string folder = m_directory + "/" + kSetAsideFolder;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // An earlier file of the same name stays.
    std::string path = folder + "/" + numberName(number) + kSpoolSuffix;
    for (int n = 2; ::access(path.c_str(), F_OK) == 0; ++n)
        path = folder + "/" + numberName(number) + "-" + std::to_string(n) + kSpoolSuffix;
    if (lines.empty() ? ::rename(original.c_str(), path.c_str()) != 0 : !writeNewFile(path, lines))
        return false;
    struct stat status {};
    const std::uint64_t size = ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    m_setAside.push_back({path, size});
    m_setAsideBytes += size;
    m_setAsideNow.push_back({path, reason});
    return true;
}

SpoolStatus ReadingSpool::findSetAside()
{
    const std::string folder = m_directory + "/" + kSetAsideFolder;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return {};
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code sized;
        const std::uintmax_t size = entry.is_regular_file(sized) ? entry.file_size(sized) : 0;
        found.emplace_back(entry.path().string(), sized ? 0 : size);
    }
    if (error)
        return failure(SpoolProblem::CannotUse, error.value());
    std::ranges::sort(found);
    for (auto& file : found) {
        m_setAsideBytes += file.second;
        m_setAside.push_back(std::move(file));
    }
    return {};
}

// With the flag: the new files are whole and replace the originals. Without
// it: new files are from a renumbering cut short, done again from the
// originals.
SpoolStatus ReadingSpool::finishRenumbering()
{
    const std::string flag = m_directory + "/" + kRenumberedFlag;
    const bool whole = ::access(flag.c_str(), F_OK) == 0;
    std::error_code listed;
    if (whole) {
        for (const NamedFile& original : filesEnding(m_directory, kOldSuffix, listed))
            ::unlink(original.path.c_str());
    }
    for (const NamedFile& renumbered : filesEnding(m_directory, kNewSuffix, listed)) {
        if (!whole)
            ::unlink(renumbered.path.c_str());
        else if (::rename(renumbered.path.c_str(), segmentPath(renumbered.number).c_str()) != 0)
            return failure(SpoolProblem::CannotUse, errno);
    }
    if (listed)
        return failure(SpoolProblem::CannotUse, listed.value());
    if (whole) {
        syncDirectory(m_directory);
        ::unlink(flag.c_str());
    }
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
            const std::size_t end = contents->find('\n', m_readOffset);
            const std::string_view line = contents->substr(m_readOffset, end - m_readOffset);
            m_readOffset = end == std::string_view::npos ? contents->size() : end + 1;
            auto reading = readingOf(line);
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
    m_acknowledgedAhead.insert(sequence);
    const std::uint64_t before = m_acknowledged;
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
    if (!onDisk() || m_acknowledged == m_savedAcknowledged)
        return {};
    const auto time = std::chrono::steady_clock::now();
    if (!now && ++m_unsaved < kMarkerBatch && time - m_savedAt < kMarkerLag)
        return {};
    m_unsaved = 0;
    m_savedAt = time;
    // One short write into the slot not written last: a torn one leaves the
    // other whole.
    const std::string slot = AcknowledgedSlot(m_acknowledged);
    const ssize_t put = ::pwrite(m_ackFd, slot.data(), slot.size(), static_cast<off_t>(m_slot * kSlotWidth));
    if (put != static_cast<ssize_t>(slot.size())) {
        const int error = put < 0 ? errno : ENOSPC;
        const bool fresh = !m_markerFailing;
        m_markerFailing = true;
        return fresh ? failure(SpoolProblem::MarkerFailed, error) : SpoolStatus{};
    }
    m_markerFailing = false;
    m_savedAcknowledged = m_acknowledged;
    m_slot ^= 1U;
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

void ReadingSpool::removeSetAside()
{
    const auto& [path, size] = m_setAside.front();
    ::unlink(path.c_str());
    m_setAsideBytes -= size;
    m_setAside.pop_front();
}

SpoolStatus ReadingSpool::add(std::string_view topic, std::string_view payload)
{
    const std::uint64_t sequence = m_next;
    const std::string line = std::to_string(sequence) + "\t" + std::string(topic) + "\t" + std::string(payload) + "\n";
    std::uint64_t dropped = 0;
    // Set-aside files go first, then the oldest readings. The marker is
    // not written for a drop: the files left say the dropped are gone.
    while (m_bytes + m_setAsideBytes + line.size() > m_max) {
        if (!m_setAside.empty())
            removeSetAside();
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

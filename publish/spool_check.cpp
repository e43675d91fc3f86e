#include "publish/spool_check.h"

#include "publish/spool_file_io.h"
#include "publish/spool_file_names.h"
#include "publish/spool_line.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace rv::publish {

namespace {

// No file this spool writes comes near it (a segment and one line).
constexpr std::uint64_t kLargestFile = 4 * kLargestSegment;
// Far beyond what a poller takes in its life, far enough below the wrap
// that nothing read from disk reaches it.
constexpr std::uint64_t kHighestSequence = std::uint64_t{1} << 63;
// The flag file that says the new files of a renumbering are whole.
constexpr const char* kRenumberedFlag = "renumbered";

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// What the check found in one file.
struct ScannedFile {
    std::string path;
    std::uint64_t number = 0;  // from its name
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t bytes = 0;
};

// One check of one directory.
class DirectoryCheck {
public:
    DirectoryCheck(const std::string& directory, std::uint64_t acknowledged, std::uint64_t segmentBytes,
                   SetAsideFiles& setAside)
        : m_directory(directory), m_acknowledged(acknowledged), m_segmentBytes(segmentBytes), m_setAside(setAside)
    {
    }

    SpoolCheck run();

private:
    std::error_code scan(std::vector<ScannedFile>& files, bool& sound);
    std::error_code renumber(const std::vector<ScannedFile>& files);
    std::error_code finishRenumbering();

    const std::string& m_directory;
    const std::uint64_t m_acknowledged;
    const std::uint64_t m_segmentBytes;
    SetAsideFiles& m_setAside;
    std::uint64_t m_renumbered = 0;
};

SpoolCheck DirectoryCheck::run()
{
    SpoolCheck check;
    const auto done = [&](std::error_code error) {
        check.error = error;
        check.renumbered = m_renumbered;
        return check;
    };
    if (const std::error_code error = finishRenumbering())
        return done(error);
    if (const std::error_code error = m_setAside.find(m_directory))
        return done(error);
    std::vector<ScannedFile> files;
    bool sound = true;
    if (const std::error_code error = scan(files, sound))
        return done(error);
    if (!sound) {
        if (const std::error_code error = renumber(files))
            return done(error);
        // The files were just written in order: they are sound now.
        files.clear();
        if (const std::error_code error = scan(files, sound))
            return done(error);
    }
    for (ScannedFile& file : files)
        check.files.push_back({std::move(file.path), file.first, file.last, file.bytes});
    return done({});
}

// Sound: every line a reading, each sequence the one after the line
// before (within a file and from one file to the next), the first of a
// file its name, none beyond kHighestSequence.
std::error_code DirectoryCheck::scan(std::vector<ScannedFile>& files, bool& sound)
{
    std::error_code listed;
    std::vector<NumberedFile> named = FilesEnding(m_directory, kSpoolSuffix, listed);
    if (listed)
        return listed;
    // Originals of a renumbering that was cut short: it is done again.
    std::vector<NumberedFile> originals = FilesEnding(m_directory, kOldSuffix, listed);
    if (listed)
        return listed;
    if (!originals.empty())
        sound = false;
    named.insert(named.end(), originals.begin(), originals.end());
    std::ranges::stable_sort(named, {}, &NumberedFile::number);
    std::uint64_t previous = 0;
    for (const NumberedFile& entry : named) {
        // Read whole, it could take the memory: set aside unread.
        std::error_code sized;
        if (std::filesystem::file_size(entry.path, sized) > kLargestFile && !sized) {
            if (!m_setAside.put(entry.path, entry.number, {}, SetAsideReason::TooLarge))
                return lastError();
            continue;
        }
        std::string contents;
        if (!ReadWholeFile(entry.path, contents))
            return lastError();
        // A line cut short by a kill is not a reading.
        const std::size_t newline = contents.rfind('\n');
        const std::size_t whole = newline == std::string::npos ? 0 : newline + 1;
        if (whole < contents.size()) {
            if (::truncate(entry.path.c_str(), static_cast<off_t>(whole)) != 0)
                return lastError();
            contents.resize(whole);
        }
        if (contents.empty()) {
            ::unlink(entry.path.c_str());
            continue;
        }
        ScannedFile file{entry.path, entry.number, 0, 0, contents.size()};
        for (std::size_t at = 0; at < contents.size();) {
            const auto reading = ReadingOfLine(NextLine(contents, at));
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
std::error_code DirectoryCheck::renumber(const std::vector<ScannedFile>& files)
{
    std::vector<std::string> originals;
    for (const ScannedFile& file : files) {
        std::string original = file.path;
        if (!original.ends_with(kOldSuffix)) {
            original = NumberedPath(m_directory, file.number, kOldSuffix);
            if (::rename(file.path.c_str(), original.c_str()) != 0)
                return lastError();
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
    // errno as it was when the work failed, whatever closing did to it.
    const auto failed = [&closeOut] {
        const std::error_code error = lastError();
        closeOut();
        return error;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string contents;
        if (!ReadWholeFile(originals[i], contents)) {
            closeOut();
            return lastError();
        }
        std::string notReadings;
        bool anyReading = false;
        for (std::size_t at = 0; at < contents.size();) {
            const std::string_view line = NextLine(contents, at);
            const auto reading = ReadingOfLine(line);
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
            if (out < 0 || outBytes + renumbered.size() > m_segmentBytes) {
                if (!closeOut())
                    return lastError();
                out = ::open(NumberedPath(m_directory, next, kNewSuffix).c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (out < 0)
                    return lastError();
                outBytes = 0;
            }
            if (!WriteAll(out, renumbered))
                return failed();
            outBytes += renumbered.size();
            ++next;
        }
        if (!notReadings.empty() && !m_setAside.put(originals[i], files[i].number,
                                                    anyReading ? notReadings : std::string(),
                                                    SetAsideReason::NotReadings))
            return failed();
    }
    if (!closeOut())
        return lastError();
    SyncDirectory(m_directory);
    const int flag = ::open((m_directory + "/" + kRenumberedFlag).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (flag < 0)
        return lastError();
    ::close(flag);
    SyncDirectory(m_directory);
    m_renumbered = next - base;
    return finishRenumbering();
}

// With the flag: the new files are whole and replace the originals. Without
// it: new files are from a renumbering cut short, done again from the
// originals.
std::error_code DirectoryCheck::finishRenumbering()
{
    const std::string flag = m_directory + "/" + kRenumberedFlag;
    const bool whole = ::access(flag.c_str(), F_OK) == 0;
    std::error_code listed;
    if (whole) {
        for (const NumberedFile& original : FilesEnding(m_directory, kOldSuffix, listed))
            ::unlink(original.path.c_str());
    }
    for (const NumberedFile& renumbered : FilesEnding(m_directory, kNewSuffix, listed)) {
        if (!whole)
            ::unlink(renumbered.path.c_str());
        else if (::rename(renumbered.path.c_str(), NumberedPath(m_directory, renumbered.number, kSpoolSuffix).c_str()) != 0)
            return lastError();
    }
    if (listed)
        return listed;
    if (whole) {
        SyncDirectory(m_directory);
        ::unlink(flag.c_str());
    }
    return {};
}

}  // namespace

SpoolCheck CheckSpoolDirectory(const std::string& directory, std::uint64_t acknowledged, std::uint64_t segmentBytes,
                               SetAsideFiles& setAside)
{
    return DirectoryCheck(directory, acknowledged, segmentBytes, setAside).run();
}

}  // namespace rv::publish

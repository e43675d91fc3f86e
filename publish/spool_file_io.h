#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rv::publish {

// The spool's reads and writes of whole files, each retried on EINTR; false
// with errno set. POSIX.

// All that path holds, into contents.
bool ReadWholeFile(const std::string& path, std::string& contents);

// The start of a file, at most limit bytes: a file that is a device or a
// huge one is read no further than the caller needs.
bool ReadFileStart(const std::string& path, std::string& contents, std::size_t limit);

// What path holds beyond contents, up to size bytes in all; false also when
// nothing was added (errno then says nothing).
bool ReadFileTail(const std::string& path, std::string& contents, std::uint64_t size);

// All of text to fd.
bool WriteAll(int fd, std::string_view text);

// A new file at path holding text, on the disk.
bool WriteNewFile(const std::string& path, std::string_view text);

// The directory's entries on the disk; as far as it goes, silently.
void SyncDirectory(const std::string& directory);

}  // namespace rv::publish

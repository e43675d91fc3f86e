#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace rv::publish {

// The spool's files are named after a number in 20 digits and a suffix:
// NNNNNNNNNNNNNNNNNNNN.spool, after the sequence of a file's first reading.
// Standard C++.
inline constexpr const char* kSpoolSuffix = ".spool";
// A file being renumbered: the original until the new set is whole, and the
// new one.
inline constexpr const char* kOldSuffix = ".spool.old";
inline constexpr const char* kNewSuffix = ".spool.new";

// number in 20 digits, leading zeros kept.
std::string NumberName(std::uint64_t number);

// DIRECTORY/NNNNNNNNNNNNNNNNNNNN + suffix.
std::string NumberedPath(const std::string& directory, std::uint64_t number, std::string_view suffix);

// A file of a directory named NUMBER + suffix.
struct NumberedFile {
    std::uint64_t number = 0;
    std::string path;
};

// The regular files of directory named NUMBER + suffix, in the order of
// their numbers.
std::vector<NumberedFile> FilesEnding(const std::string& directory, std::string_view suffix, std::error_code& error);

}  // namespace rv::publish

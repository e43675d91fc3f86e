/*
 * Turns numbers into spool file names and finds a directory's files by such names. Both directions
 * rest on one fixed width: NumberName pads to it, and FilesEnding takes a name only if its length
 * is exactly that width plus the suffix, so "7.spool" is passed over.
 */
#include "publish/spool_file_names.h"

#include "publish/spool_line.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace rv::publish {

namespace {

// The largest 64-bit number, 18446744073709551615, has 20 digits, so every number fits.
constexpr std::size_t kDigits = 20;

}  // namespace

std::string NumberName(std::uint64_t number)
{
    char name[kDigits + 1];
    std::snprintf(name, sizeof name, "%020llu", static_cast<unsigned long long>(number));
    return name;
}

std::string NumberedPath(const std::string& directory, std::uint64_t number, std::string_view suffix)
{
    return directory + "/" + NumberName(number) + std::string(suffix);
}

std::vector<NumberedFile> FilesEnding(const std::string& directory, std::string_view suffix, std::error_code& error)
{
    std::vector<NumberedFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // Only regular files: a FIFO or a device under a spool name would hold
        // the open up or never end.
        std::error_code kind;
        if (name.size() != kDigits + suffix.size() || !name.ends_with(suffix) || !entry.is_regular_file(kind))
            continue;
        if (const auto number = SpoolNumber(std::string_view(name).substr(0, kDigits)))
            files.push_back({*number, entry.path().string()});
    }
    // A directory lists its entries in no set order, so the order has to be made here.
    std::ranges::sort(files, {}, &NumberedFile::number);
    return files;
}

}  // namespace rv::publish

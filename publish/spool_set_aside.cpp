/*
 * Keeps the list of files in the damaged folder together with their total size. find sets the
 * folder's path and loads what is there, so it comes before put; it adds to what is already held,
 * so clear comes before a second find. put and removeOldest change the list and the total
 * together.
 */
#include "publish/spool_set_aside.h"

#include "publish/spool_file_io.h"
#include "publish/spool_file_names.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace rv::publish {

namespace {

constexpr const char* kSetAsideFolder = "damaged";

}  // namespace

std::error_code SetAsideFiles::find(const std::string& directory)
{
    m_folder = directory + "/" + kSetAsideFolder;
    std::error_code error;
    // A folder that does not exist is no error: the list stays empty, and put makes the folder
    // when it is first needed.
    if (!std::filesystem::is_directory(m_folder, error))
        return {};
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        std::error_code sized;
        const std::uintmax_t size = entry.is_regular_file(sized) ? entry.file_size(sized) : 0;
        found.emplace_back(entry.path().string(), sized ? 0 : size);
    }
    if (error)
        return error;
    // The padded digits make path order agree with number order, so the file with the lowest
    // number counts as the oldest.
    std::ranges::sort(found);
    for (auto& file : found) {
        m_bytes += file.second;
        m_files.push_back(std::move(file));
    }
    return {};
}

bool SetAsideFiles::put(const std::string& original, std::uint64_t number, const std::string& lines,
                        SetAsideReason reason)
{
    if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // An earlier file of the same name stays.
    std::string path = NumberedPath(m_folder, number, kSpoolSuffix);
    // rename would replace a file of that name and WriteNewFile would truncate it, so a taken name
    // gets -2, then -3 and so on.
    for (int n = 2; ::access(path.c_str(), F_OK) == 0; ++n)
        path = m_folder + "/" + NumberName(number) + "-" + std::to_string(n) + kSpoolSuffix;
    if (lines.empty() ? ::rename(original.c_str(), path.c_str()) != 0 : !WriteNewFile(path, lines))
        return false;
    struct stat status {};
    const std::uint64_t size = ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    m_files.push_back({path, size});
    m_bytes += size;
    m_putNow.push_back({path, reason});
    return true;
}

void SetAsideFiles::removeOldest()
{
    // The list must not be empty. path and size refer into its front entry, so the entry is popped
    // last.
    const auto& [path, size] = m_files.front();
    ::unlink(path.c_str());
    m_bytes -= size;
    m_files.pop_front();
}

void SetAsideFiles::clear()
{
    m_folder.clear();
    m_files.clear();
    m_bytes = 0;
    m_putNow.clear();
}

}  // namespace rv::publish

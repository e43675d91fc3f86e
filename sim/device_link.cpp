/*
 * Puts a symlink at a fixed path on construction and takes it away in remove(), looking at the
 * link itself with lstat and never at what it points to. The constructor records the new link's
 * device and inode, and remove() compares these before it unlinks the path.
 */
#include "device_link.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace rv::sim {

DeviceLink::DeviceLink(std::string path, std::string target)
    : m_path(std::move(path)), m_target(std::move(target))
{
    struct stat existing {};
    // A missing path makes lstat fail and is fine; a dangling symlink still counts as a symlink.
    if (::lstat(m_path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        throw std::system_error(EEXIST, std::generic_category(),
                                "--link " + m_path + " is not a symbolic link; not replacing it");
    // Made beside the final path and renamed over it, so a tool never sees
    // the path missing or half made while it is replaced.
    const std::string staging = m_path + ".new." + std::to_string(getpid());
    ::unlink(staging.c_str());
    if (::symlink(m_target.c_str(), staging.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "symlink " + staging);
    struct stat made {};
    // The identity is read before the rename, which keeps the inode; read afterwards, it could
    // belong to a link someone else had just put at the path.
    if (::lstat(staging.c_str(), &made) != 0 || std::rename(staging.c_str(), m_path.c_str()) != 0) {
        // unlink may overwrite errno.
        const int error = errno;
        ::unlink(staging.c_str());
        throw std::system_error(error, std::generic_category(), "rename to " + m_path);
    }
    m_device = made.st_dev;
    m_inode = made.st_ino;
}

void DeviceLink::remove()
{
    if (m_path.empty())
        return;
    struct stat current {};
    std::array<char, 4096> target{};
    const bool ours = ::lstat(m_path.c_str(), &current) == 0 && S_ISLNK(current.st_mode) &&
                      current.st_dev == m_device && current.st_ino == m_inode;
    // An inode number can be reused once its file is gone, so the target text has to match too.
    const ssize_t length = ours ? ::readlink(m_path.c_str(), target.data(), target.size() - 1) : -1;
    if (length >= 0 && std::string(target.data(), static_cast<std::size_t>(length)) == m_target)
        ::unlink(m_path.c_str());
    // An empty path marks the work as done, so the destructor's call after an explicit remove()
    // does nothing.
    m_path.clear();
}

}  // namespace rv::sim

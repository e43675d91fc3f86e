#include "device_link.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace rv::sim {

DeviceLink::DeviceLink(std::string path, std::string target)
    : m_path(std::move(path)), m_target(std::move(target))
{
    // Made beside the final path and renamed over it, so a tool never sees
    // the path missing or half made while it is replaced.
    const std::string staging = m_path + ".new." + std::to_string(getpid());
    ::unlink(staging.c_str());
    if (::symlink(m_target.c_str(), staging.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "symlink " + staging);
    if (std::rename(staging.c_str(), m_path.c_str()) != 0) {
        const int error = errno;
        ::unlink(staging.c_str());
        throw std::system_error(error, std::generic_category(), "rename to " + m_path);
    }
}

void DeviceLink::remove()
{
    if (m_path.empty())
        return;
    std::array<char, 4096> current{};
    const ssize_t length = ::readlink(m_path.c_str(), current.data(), current.size() - 1);
    if (length >= 0 && std::string(current.data(), static_cast<std::size_t>(length)) == m_target)
        ::unlink(m_path.c_str());
    m_path.clear();
}

}  // namespace rv::sim

#pragma once

#include <string>
#include <sys/types.h>

namespace rv::sim {

// A symlink to the simulator's terminal under a fixed path, so a tool finds
// the device there again after the simulator was restarted. An existing
// symlink at the path is replaced (a simulator before this one left it);
// anything else there is refused, never replaced. The link is removed when
// the device goes, and only while the path still holds the very link made
// here: one that another simulator, or anyone, put there meanwhile stays.
class DeviceLink {
public:
    // Throws std::system_error when the link cannot be made, and when the
    // path holds something other than a symlink (EEXIST).
    DeviceLink(std::string path, std::string target);
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;
    ~DeviceLink() { remove(); }

    void remove();

private:
    std::string m_path;
    std::string m_target;
    // The link's own file, which a link made anew in its place does not share.
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

}  // namespace rv::sim

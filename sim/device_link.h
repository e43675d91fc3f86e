#pragma once

#include <string>

namespace rv::sim {

// A symlink to the simulator's terminal under a fixed path, so a tool finds
// the device there again after the simulator was restarted. An existing
// symlink at the path is replaced; the link is removed when the device goes,
// unless another simulator has taken the path over meanwhile.
class DeviceLink {
public:
    // Throws std::system_error when the link cannot be made.
    DeviceLink(std::string path, std::string target);
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;
    ~DeviceLink() { remove(); }

    void remove();

private:
    std::string m_path;
    std::string m_target;
};

}  // namespace rv::sim

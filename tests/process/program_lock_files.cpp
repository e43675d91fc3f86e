/*
 * Finds the process a serial device's lock file names by rebuilding the file's name from the
 * device path and reading it from each candidate lock directory in turn. The wait is a polling
 * loop over that same lookup, so both see a lock in exactly the same way.
 */
#include "program_lock_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace rv::testing {

std::optional<pid_t> LockHolder(const std::string& device)
{
    std::error_code error;
    // On failure canonical sets error instead of throwing, and the path is then used as given.
    std::string name = std::filesystem::canonical(device, error).string();
    if (error)
        name = device;
    if (name.starts_with("/dev/"))
        name.erase(0, 5);
    // Runs after the prefix is cut: /dev/pts/3 becomes pts/3, then pts_3, and the file is
    // LCK..pts_3.
    std::replace(name.begin(), name.end(), '/', '_');
    for (const char* directory : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
                                  "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        std::ifstream lock(std::string(directory) + "/LCK.." + name);
        long pid = 0;
        // A missing, empty or non-numeric file fails this extraction, and the next directory is
        // tried.
        if (lock >> pid)
            return static_cast<pid_t>(pid);
    }
    return std::nullopt;
}

bool WaitForLock(const std::string& device, pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // An empty optional never equals a pid, so an absent lock keeps the loop waiting, as does
    // another process's lock. The lock is looked up before the deadline is, so even a zero timeout
    // gets one try.
    while (LockHolder(device) != pid) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace rv::testing

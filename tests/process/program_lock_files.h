#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace rv::testing {

// The process QSerialPort's lock file of a port names, when there is one.
// The file is "LCK.." and the device's path below /dev, each '/' as '_',
// in the first of Qt's lock directories it may write to (/var/lock,
// /run/lock, ... /tmp); the device is the one a symlink leads to, as the
// programs open it.
std::optional<pid_t> LockHolder(const std::string& device);

// Waits, bounded, until the lock file names pid.
bool WaitForLock(const std::string& device, pid_t pid, std::chrono::milliseconds timeout);

}  // namespace rv::testing

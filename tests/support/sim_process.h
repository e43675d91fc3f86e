#pragma once

#include "child_process.h"

#include "sim/sensor_session.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rv::testing {

// rv7316e-sim running as a child of the test, serving a pseudo-terminal.
// The constructor returns once the simulator has printed its device path;
// the destructor stops it by its pid.
class SimProcess {
public:
    // options are the simulator's command line (--drift, --log PATH, ...).
    // Throws std::runtime_error when no device path arrives within timeout.
    explicit SimProcess(const std::vector<std::string>& options = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    const std::string& devicePath() const { return m_devicePath; }
    pid_t pid() const { return m_process.pid(); }

    // SIGTERM and wait; the exit code, none when it had to be killed.
    std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return m_process.terminate(timeout);
    }
    // For a simulator that ends by itself (--vanish-after).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        return m_process.waitForExit(timeout);
    }

    static std::string programPath();

private:
    ChildProcess m_process;
    std::string m_devicePath;
};

// The replies a simulator has logged so far with --log path, in order.
std::vector<sim::ReplyEvent> ReadReplyLog(const std::string& path);

// When the simulator wrote the last byte of each reply so far, on the
// monotonic clock, from the same log.
std::vector<std::chrono::steady_clock::time_point> ReadSentTimes(const std::string& path);

}  // namespace rv::testing

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace rv::testing {

// A program a test runs as a child process, with its standard output (and,
// when asked, its standard error) on a pipe the test reads. Every wait is
// bounded; a child still running when the object goes is terminated and
// reaped, so a failing test leaves no process behind. The child starts with
// SIGINT, SIGTERM and SIGHUP at their defaults, whatever the test runner
// ignores (a shell's job in the background ignores SIGINT).
class ChildProcess {
public:
    enum class Capture {
        StandardOutput,
        OutputAndErrors,
        // Standard input, output and error closed, as `<&- >&- 2>&-` starts
        // a program: there is nothing to read.
        NothingOpen,
    };

    // Throws std::system_error when the program cannot be started. With an
    // errorsFile, standard error goes there (the file is made afresh), so a
    // test reads the two streams apart.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 Capture capture = Capture::StandardOutput, const std::string& errorsFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Sends a signal by pid (SIGINT: Ctrl-C); does not wait.
    void sendSignal(int signal);

    // The next line of output without its newline; none when the timeout
    // passes or the output ends first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Everything still to come until the child closes its output (or the
    // timeout passes), after any text readLine has buffered.
    std::string readAll(std::chrono::milliseconds timeout);

    // The exit code once the child has ended (128 + the signal number when
    // a signal ended it); none when it still runs after the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    // User and system CPU time the child used, once it has ended and been
    // waited for.
    std::optional<std::chrono::microseconds> cpuTime() const { return m_cpuTime; }

    // SIGTERM by pid, then waitForExit; SIGKILL when the child outlives the
    // timeout. Returns the exit code of the SIGTERM, none if it needed SIGKILL.
    std::optional<int> terminate(std::chrono::milliseconds timeout);

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);

    pid_t m_pid = -1;
    int m_output = -1;  // read end of the output pipe, -1 once it ended
    int m_exitNotice = -1;  // pidfd: readable once the child has ended
    std::optional<int> m_exitCode;
    std::optional<std::chrono::microseconds> m_cpuTime;
    std::string m_buffered;
};

// The full path of an executable program found on PATH, or empty.
std::string FindOnPath(const std::string& program);

}  // namespace rv::testing

/*
 * Starts a program with posix_spawn, collects its output through a pipe and learns of its end
 * through a pidfd, so that poll can bound the waits. readSome moves output from the pipe into
 * m_buffered, which readLine and readAll both consume. waitForExit reaps the child once and keeps
 * the code in m_exitCode; from then on the pid may belong to another process, so no signal is sent
 * to it. Callers with much output to expect should read it before waiting, as a child blocked on a
 * full pipe cannot end.
 */
#include "child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace rv::testing {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    // Rounded up, so 0.4 ms left waits 1 ms instead of giving up early. A past deadline becomes 0,
    // since a negative timeout would make poll wait forever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           Capture capture, const std::string& errorsFile)
{
    // Close-on-exec, so other children started meanwhile (a Modbus master
    // next to the simulator) do not hold this child's pipe open.
    std::array<int, 2> pipe{};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0)
        fail(errno, "pipe2");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Here the child gets no copy of the pipe that survives exec, so the first read finds the end
    // of output.
    if (capture == Capture::NothingOpen) {
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            posix_spawn_file_actions_addclose(&actions, fd);
    } else {
        // The copy made by dup2 does not inherit close-on-exec, so it stays open in the started
        // program.
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    }
    if (capture == Capture::OutputAndErrors)
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    else if (!errorsFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These point into the strings of argv, which must not change until posix_spawn has returned.
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // The error comes back as the return value, not in errno.
    const int error = posix_spawn(&m_pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (error != 0) {
        ::close(pipe[0]);
        fail(error, "posix_spawn " + program);
    }
    // The parent's write end is closed by now; while it was open, reads could never see the end of
    // output.
    m_output = pipe[0];
    // Through syscall: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
    m_exitNotice = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    // The destructor does not run when a constructor throws, so the child is killed and reaped
    // here. errno is saved first because these calls may change it.
    if (m_exitNotice < 0) {
        const int openError = errno;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_output);
        fail(openError, "pidfd_open");
    }
}

ChildProcess::~ChildProcess()
{
    if (!m_exitCode)
        terminate(std::chrono::seconds(5));
    if (m_output >= 0)
        ::close(m_output);
    ::close(m_exitNotice);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered text comes first: after a chunk "a\nb\n", the second call returns "b" without
        // polling.
        if (const auto newline = m_buffered.find('\n'); newline != std::string::npos) {
            std::string line = m_buffered.substr(0, newline);
            m_buffered.erase(0, newline + 1);
            return line;
        }
        // An unfinished last line stays in m_buffered, where readAll can still fetch it.
        if (!readSome(deadline))
            return std::nullopt;
    }
}

std::string ChildProcess::readAll(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (readSome(deadline)) {
    }
    return std::exchange(m_buffered, {});
}

bool ChildProcess::readSome(Clock::time_point deadline)
{
    if (m_output < 0)
        return false;
    pollfd output{m_output, POLLIN, 0};
    if (::poll(&output, 1, remainingMs(deadline)) <= 0)
        return false;
    std::array<char, 4096> chunk{};
    const ssize_t count = ::read(m_output, chunk.data(), chunk.size());
    // End of output and a read error are treated alike; the -1 makes later calls return false at
    // once.
    if (count <= 0) {
        ::close(m_output);
        m_output = -1;
        return false;
    }
    m_buffered.append(chunk.data(), static_cast<std::size_t>(count));
    return true;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (m_exitCode)
        return m_exitCode;
    pollfd exit{m_exitNotice, POLLIN, 0};
    // The pidfd turns readable when the child ends, so the wait4 below does not block past the
    // timeout.
    if (::poll(&exit, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (::wait4(m_pid, &status, 0, &usage) != m_pid)
        fail(errno, "wait4");
    const auto micros = [](const timeval& time) {
        return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
    };
    m_cpuTime = micros(usage.ru_utime) + micros(usage.ru_stime);
    // A child ended by SIGTERM (15) gives 143; one that exits with 3 gives 3.
    m_exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return m_exitCode;
}

void ChildProcess::sendSignal(int signal)
{
    if (!m_exitCode)
        ::kill(m_pid, signal);
}

std::optional<int> ChildProcess::terminate(std::chrono::milliseconds timeout)
{
    if (m_exitCode)
        return m_exitCode;
    ::kill(m_pid, SIGTERM);
    if (const auto code = waitForExit(timeout))
        return code;
    ::kill(m_pid, SIGKILL);
    // Reaps the killed child, so it does not stay a zombie; its code is dropped because the empty
    // result reports the SIGKILL.
    waitForExit(std::chrono::seconds(5));
    return std::nullopt;
}

std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // An unset PATH is searched as an empty one, which gives an empty result.
    std::istringstream directories(path != nullptr ? path : "");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const std::string candidate = directory + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

}  // namespace rv::testing

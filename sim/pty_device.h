#pragma once

#include <string>

namespace rv::sim {

// An open file descriptor, closed when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// A pseudo-terminal pair in raw mode. The sensor talks on the master; the
// tool opens the slave's path as its serial port. The simulator keeps a
// slave descriptor of its own open, so the tool can close and reopen the
// port: with no slave open the master would report a hang-up on every poll.
// Throws std::system_error when the pair cannot be made.
class PtyDevice {
public:
    PtyDevice();

    int master() const { return m_master.get(); }
    const std::string& slavePath() const { return m_slavePath; }

    // Recovers from a hang-up of the slave (for example when a process that
    // had the terminal as its controlling terminal ended): opens the slave
    // afresh. Throws std::system_error when it cannot.
    void reopenSlave();

    // The device goes away at once, as a pulled USB adapter does.
    void close();

private:
    FileDescriptor m_master;
    FileDescriptor m_slave;
    std::string m_slavePath;
};

}  // namespace rv::sim

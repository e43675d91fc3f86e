#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace rv::testing {

// A pseudo-terminal pair for tests that drive a real serial port. The slave
// is the "device" a link opens (slavePath()); the test plays the far end on
// the master. Both sides are raw, so every byte value passes unchanged.
//
// The pair keeps a slave descriptor of its own open, so the master sees no
// hang-up while the link under test closes and reopens the port. Closing the
// master is what a vanished device looks like from the slave.
class PtyPair {
public:
    // Throws std::system_error when no pseudo-terminal can be made.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int masterFd() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }
    // The pair's own slave descriptor, to read back the line settings a link
    // applied (the slave side of a pair shares one terminal state).
    int slaveFd() const { return m_slave; }

    // Writes every byte to the master; false when the master is closed or
    // the write fails.
    bool write(std::span<const std::uint8_t> bytes);
    bool write(std::initializer_list<std::uint8_t> bytes) { return write(std::span(bytes.begin(), bytes.size())); }

    // Waits up to timeout for the slave side to send something, then returns
    // all that is available without waiting further (possibly nothing).
    std::vector<std::uint8_t> readAvailable(std::chrono::milliseconds timeout);

    // Bytes written to the master that no reader has taken from the slave yet.
    std::size_t pendingAtSlave() const;

    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

}  // namespace rv::testing

#pragma once

#include "master/poll_record.h"
#include "master/serial_master.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <vector>

namespace rv {

// Polls registers 0-7 of each sensor in turn, one round of the addresses
// every interval, over the command line's Modbus master (master/): the same
// timeout, retries and whole-reply checks. Rounds start on the interval's
// beat; a round that takes longer is followed by the next at once, never by
// a backlog.
//
// A port that cannot be opened or goes away is reported once and retried
// every kReopenMs (or every interval, when longer): polling waits and
// resumes by itself when the port returns.
class MonitorPoller final : public QObject {
    Q_OBJECT

public:
    static constexpr int kReopenMs = 1000;

    explicit MonitorPoller(QObject* parent = nullptr);

    // Opens the port and starts the first round at once.
    void start(const QString& port, std::vector<std::uint8_t> addresses, int intervalMs,
               const master::TransactionSettings& settings);
    // Ends the run: a transaction in flight is dropped, the port closed.
    void stop();
    bool running() const { return m_running; }

    // The device the port name stood for at the last open.
    QString device() const { return m_device; }

signals:
    // One sensor's poll ended. A lost port ends the round with a PortLost
    // record for each sensor not yet polled in it.
    void polled(const rv::master::PollRecord& record);
    // Every sensor of a round has been polled (or the port was lost in it).
    void roundFinished();
    // The port could not be opened, or went away (a line for the operator).
    void portUnavailable(const QString& reason);
    // The port is open again after being unavailable.
    void portRestored();

private:
    void beginRound();
    void pollNext();
    void finishPoll(const master::Verdict& verdict);
    void endRound();
    void waitForPort(const QString& reason);
    bool openPort();
    void record(std::uint8_t address, const master::Verdict& verdict);

    master::SerialMaster m_master;
    QTimer m_timer;
    QString m_port;
    QString m_device;
    std::vector<std::uint8_t> m_addresses;
    std::chrono::milliseconds m_interval{1000};
    master::TransactionSettings m_settings;
    std::chrono::steady_clock::time_point m_nextRound;
    std::size_t m_next = 0;  // index of the address being polled
    bool m_running = false;
    bool m_portAvailable = true;
};

}  // namespace rv

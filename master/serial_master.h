#pragma once

#include "master/transaction.h"

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <optional>
#include <span>

namespace rv::master {

// Why a port did not open.
enum class OpenFailure {
    None,
    Missing,       // no such device, or a COMn that maps to none
    Busy,          // another program holds it
    NoPermission,  // the user may not open it (not in the dialout group)
    Other,
};

struct PortOpening {
    OpenFailure failure = OpenFailure::None;
    QString device;   // what the name stood for, when it stood for one
    QString message;  // one line for the operator; empty on success
};

// Runs Transactions over a serial port at 9600 baud 8N1, driven by the event
// loop of the thread that owns it (readyRead, a precise timer); it starts no
// threads. One transaction at a time.
//
// Between transactions every byte that arrives is discarded and keeps the
// line busy, so a late reply never answers the next request and the next
// request still waits for 3.5 characters of silence.
//
// A port whose device goes away (read or resource error, the device file
// gone) is closed at once; a transaction in flight ends with
// Outcome::PortLost, and so does every one started after.
//
// Hex traces of the wire at debug level, off by default:
// QT_LOGGING_RULES="rv7316e.master.debug=true".
class SerialMaster final : public QObject {
    Q_OBJECT

public:
    explicit SerialMaster(QObject* parent = nullptr);
    ~SerialMaster() override;

    // name is "COMn" (RV7316E_COMn, then the system's ports, as the window
    // maps them) or a device path. Closes a port already open first.
    PortOpening open(const QString& name);
    void close();
    bool isOpen() const { return m_port.isOpen() && !m_lost; }
    // The device path the port was opened on.
    QString device() const { return m_device; }

    // Starts a transaction; finished() follows from the event loop, never
    // from inside this call. A transaction still in flight is cancelled.
    void start(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
               const TransactionSettings& settings);
    // Ends the transaction in flight without a verdict.
    void cancel();
    bool busy() const { return m_transaction.has_value(); }

    // start() and wait for the verdict in a local event loop.
    Verdict run(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
                const TransactionSettings& settings);

signals:
    void finished(const rv::master::Verdict& verdict);

private:
    void receive();
    void wake();
    void apply(Transaction::Step step);
    void handleError(QSerialPort::SerialPortError error);
    void endLost();

    QSerialPort m_port;
    QTimer m_timer;
    std::optional<Transaction> m_transaction;
    Clock::time_point m_lineBusyUntil{};
    QString m_device;
    QString m_lostReason;
    bool m_lost = false;
};

}  // namespace rv::master

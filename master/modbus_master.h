#pragma once

#include "master/transaction.h"
#include "master/wire_trace.h"
#include "transport/port_session.h"

#include <QObject>
#include <QString>
#include <QBasicTimer>

#include <optional>
#include <span>

namespace rv::master {

// Why a port did not open: the port session's verdict.
using OpenFailure = rv::OpenFailure;

struct PortOpening {
    OpenFailure failure = OpenFailure::None;
    QString device;   // what the name stood for, when it stood for one
    QString message;  // one line for the operator; empty on success
};

// Who is told of every verdict by a direct call, after finished() is
// emitted: the poll loop, a verdict's one listener on every poll.
class VerdictListener {
public:
    virtual void transactionFinished(const Verdict& verdict) = 0;

protected:
    ~VerdictListener() = default;
};

// Runs Transactions over a PortSession at 9600 baud 8N1, driven by the event
// loop of the thread that owns it (the session's readyRead, a precise
// timer); it starts no threads. One transaction at a time.
//
// While a reply is awaited the master sleeps until it could be complete:
// first until the 5 bytes of an exception reply are there, then until the
// rest of the awaited reply is (on Linux through the terminal's VMIN; bytes
// beyond that, noise before the frame, wake it one by one). Once the reply
// has begun, the master does not even look at the port until the bytes still
// missing could be there at the line's pace (PortSession::holdReading): the
// kernel would wake it at each of them, short of VMIN or not. When the
// transaction's timer comes first (its deadline, or the pause after some
// bytes that ends a reply short), or a byte gap has passed with no wake,
// the bytes still waiting in the driver are taken first and count as
// arriving then, so a reply that stops short ends as a bad reply between one
// and two byte gaps after its last byte, never sooner.
//
// Between transactions every byte that arrives is discarded and keeps the
// line busy, so a late reply never answers the next request and the next
// request still waits for 3.5 characters of silence.
//
// A port whose device goes away (the session's policy: read, write or
// resource error, the device file gone, access revoked) is closed at once;
// a transaction in flight ends with Outcome::PortLost, and so does every one
// started after.
//
// A gateway (tcp://, mbtcp://, or a COMn that RV7316E_COMn maps to one)
// opens at once and connects in the background: connecting() until
// connectionSettled() says how it went. A transaction started meanwhile
// waits for the connection, and its timeout counts from the request's
// leaving; a connection that cannot be made ends it with PortLost. The
// bytes are RTU frames over both kinds of gateway (the session translates
// Modbus TCP), so every rule above holds; holds are the serial port's own
// and do nothing here. The master knows a gateway only as a port that
// connects in the background (PortSession::connectsInBackground).
//
// Hex traces of the wire at debug level, off by default:
// QT_LOGGING_RULES="rv7316e.master.debug=true"; with setTracing(true),
// traced() gives each piece sent or read as a line of wire_trace.h, for a
// program's --trace.
class ModbusMaster final : public QObject, private PortReader {
    Q_OBJECT

public:
    // factory builds the port's backend at each open (port_session.h); none:
    // the system's ports.
    explicit ModbusMaster(QObject* parent = nullptr, PortBackendFactory factory = {});
    ~ModbusMaster() override;

    // name is "COMn" (any n from 1; RV7316E_COMn, then the system's ports, as
    // the window maps them), "\\.\COMn" or a device path (see port_name.h).
    // Closes a port already open first.
    PortOpening open(const QString& name);
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    bool connecting() const { return m_port.connecting(); }
    // The device path the port was opened on.
    QString device() const { return QString::fromStdString(m_port.device()); }

    // Starts a transaction; finished() follows from the event loop, never
    // from inside this call. A transaction still in flight is cancelled.
    void start(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
               const TransactionSettings& settings);
    // Ends the transaction in flight without a verdict.
    void cancel();
    // The transaction in flight sends no further request: its verdict comes
    // once the attempt under way ends, or at once (from the event loop)
    // when its request has not gone out yet.
    void lastAttempt();
    bool busy() const { return m_transaction.has_value(); }
    // traced() follows every write and read of the port (off by default).
    void setTracing(bool on) { m_tracing = on; }
    // Told of each verdict after finished() (one at a time; none by
    // default). It sets none before it goes.
    void setListener(VerdictListener* listener) { m_listener = listener; }
    VerdictListener* listener() const { return m_listener; }

signals:
    void finished(const rv::master::Verdict& verdict);
    // A gateway's connection is up (failure None) or could not be made.
    void connectionSettled(const rv::master::PortOpening& opening);
    // One line of the wire trace, while tracing.
    void traced(const QString& line);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void portReadyRead() override { receive(); }
    void receive();
    void wake();
    void announce(const Verdict& verdict);
    void apply(Transaction::Step step);
    // Returns the count set.
    int updateWakeCount();
    void endLost();
    void trace(WireDirection direction, std::span<const std::uint8_t> bytes);
    void startWhenConnected();
    QString lostReason() const;

    PortSession m_port;
    // The transaction's next wake, single-shot: a timer event of the
    // master's own rather than a QTimer's signal (no connection to walk).
    QBasicTimer m_timer;
    std::optional<Transaction> m_transaction;
    VerdictListener* m_listener = nullptr;
    std::size_t m_replyLength = 0;
    bool m_awaitingConnection = false;  // the transaction waits for the connection
    bool m_connectionPending = false;   // the port's connection is not settled yet
    bool m_tracing = false;
    std::chrono::milliseconds m_byteGap{0};
    std::chrono::nanoseconds m_characterTime{kCharacterTime};
    Clock::time_point m_lineBusyUntil{};
};

}  // namespace rv::master

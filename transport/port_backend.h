#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

namespace rv {

class SerialTuning;

// Who a backend tells of arrivals directly, without a signal: its session.
// An arrival is the one event of every poll and has exactly one listener.
class PortReader {
public:
    virtual void portReadyRead() = 0;

protected:
    ~PortReader() = default;
};

// What differs between the kinds of port a PortSession drives
// (port_session.h): a serial port (serial_port_backend.h) or a gateway over
// TCP (network_port.h). The session holds one open backend at a time,
// forwards to it, and deletes it from the event loop once it has closed it.
//
// Contract (each backend's header says how it keeps it):
// - A backend reaches the session open (a gateway's connection may still be
//   being made), and the session asks nothing of one it has closed.
// - gone(why) says once, in the system's words, that the device went away;
//   isOpen() is false from then on and later errors say nothing.
// - An arrival is told once, either by readyRead() or by a direct call of
//   the reader the session gave (setReader(); what the backend's own header
//   says): then readAll() or takeReceived() has bytes. connected() says that
//   a connection being made is up.
// - takeReceived() hands over what readAll() would, as bytes valid until
//   the next call: a backend that keeps its own buffers hands them over
//   without allocating.
// - The session writes only while the backend is open, and never nothing.
// - setWakeCount(count), count 1 to 255: the fewest queued bytes that wake
//   the session; fewer wait, counted by waitingInDriver(). A backend that
//   cannot wait for more wakes the session on every arrival.
// - connectsInBackground(): the backend reaches the session connecting()
//   until connected() comes, and a loss is its connection ending (a
//   gateway); otherwise it is open at once and a loss is the device going
//   away.
// - serialTuning(): the terminal's own settings (serial_tuning.h), for the
//   backend of a serial port only.
// - close() lets go of the device at once as far as that is safe inside the
//   backend's own signals; what is not is let go when the backend is deleted.
class PortBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isOpen() const = 0;
    virtual bool connecting() const = 0;
    virtual bool connectsInBackground() const = 0;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    virtual qint64 bytesToWrite() const = 0;
    virtual QByteArray readAll() = 0;
    virtual std::span<const std::uint8_t> takeReceived()
    {
        m_taken = readAll();
        return {reinterpret_cast<const std::uint8_t*>(m_taken.constData()), static_cast<std::size_t>(m_taken.size())};
    }
    virtual std::size_t waitingInDriver() const = 0;
    virtual void discardInput() = 0;
    virtual void discardOutput() = 0;
    virtual void setWakeCount(int count) = 0;
    virtual void close() = 0;
    virtual SerialTuning* serialTuning() { return nullptr; }
    // None: arrivals are told only by readyRead().
    void setReader(PortReader* reader) { m_reader = reader; }

signals:
    void readyRead();
    void connected();
    void gone(const QString& why);

protected:
    // An arrival, told to the reader directly (or by readyRead() when none).
    void announceArrival()
    {
        if (m_reader)
            m_reader->portReadyRead();
        else
            emit readyRead();
    }

private:
    PortReader* m_reader = nullptr;
    QByteArray m_taken;  // takeReceived()'s bytes by default
};

}  // namespace rv

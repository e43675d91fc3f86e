#pragma once

#include "serial/line_settings.h"
#include "transport/port_backend.h"
#include "transport/port_backend_factory.h"
#include "serial/port_name.h"
#include "serial/port_open_result.h"

#include <QByteArray>
#include <QObject>

#include <chrono>

#include <cstdint>
#include <span>
#include <string>

namespace rv {

// One port as every program here uses it: a serial port or a gateway
// reached over TCP (transparent RTU over TCP or Modbus TCP), driven by the
// event loop of the thread that owns the session; it starts no threads.
// While a port is open the session owns one backend (port_backend.h), built
// by its factory (port_backend_factory.h), and forwards to it: of the
// system's ports SerialPortBackend (serial_port_backend.h) or NetworkPort
// (network_port.h), whose headers say how each keeps the rules below. Every
// rule holds for both unless it says; the serial port's own tuning
// (serial_tuning.h) does nothing on a backend without it.
//
// Contract:
// - open() resolves the name (COMn: RV7316E_COMn first, then the system's
//   ports, see com_port_names.h; a device path as it is) each time, so an
//   adapter plugged in meanwhile is found, and opens the device read-write
//   at the line format with flow control off, DTR and RTS untouched. A port
//   another program holds fails as Busy, under any of its names; one the
//   user may not open as NoPermission; a name that stands for no device as
//   Missing. A port already open is closed first. A failed open leaves it
//   closed.
// - A network address (given, or what an RV7316E_COMn holds; see
//   network_address.h) opens at once without waiting: the session reads as
//   open and connecting() until connected() comes; the last request written
//   meanwhile leaves once the connection is up. A connection that cannot be made
//   within kNetworkConnectTimeout, or that ends later, is a loss, as a
//   pulled adapter is, with the reason in lostError(). A malformed address
//   in RV7316E_COMn fails the open as BadAddress. device() is the address
//   as the programs show it. Over transparent TCP the wake count works as
//   on a terminal (on the socket, network_port.h); over Modbus TCP every
//   arrival wakes the session. Holds and the descriptor are the serial
//   port's alone.
// - Loss: once the backend finds the device gone (serial_port_backend.h
//   says when a serial port is) the session reads as closed at once,
//   closes the port from the event loop (Qt may not tear it down inside its
//   own error report) and then emits lost() once, however often the port
//   reports the error meanwhile. close() before that cancels the signal.
//   lostError() keeps the system's words until the next open.
// - Reading: readyRead() means readAll() (or take()) has bytes; a reader
//   given by setReader() is told first, by a direct call. On Linux the driver
//   wakes the session only once setWakeCount(n) bytes are queued (after open
//   every byte does): fewer wait in the driver, counted by
//   waitingInDriver(), until more come or the count drops to what is there.
//   Elsewhere every byte wakes it.
// - holdReading(quiet) stops watching the port for that long: whatever comes
//   meanwhile waits in the driver, as bytes short of the wake count do, and
//   the session looks again when the hold ends (serial_port_backend.h says
//   why a caller would). A new wake count, discardInput() or a close ends a
//   hold at once.
// - discardInput() drops what the session holds and what waits in the driver.
class PortSession final : public QObject, private PortReader {
    Q_OBJECT

public:
    // factory builds the backend of each open(); none: the system's ports
    // (OpenSystemPort). Tests give a scripted line.
    explicit PortSession(QObject* parent = nullptr, PortBackendFactory factory = {});
    ~PortSession() override;

    PortOpenResult open(const PortName& name, const LineFormat& format);
    void close();
    bool isOpen() const { return m_backend != nullptr && m_backend->isOpen(); }
    // The port last opened connects in the background (a gateway): it
    // reads as connecting() until connected(), and its loss is the
    // connection ending. Kept after a loss, until the next open.
    bool connectsInBackground() const { return m_connectsInBackground; }
    // A network port whose connection is not up yet.
    bool connecting() const { return m_backend != nullptr && m_backend->connecting(); }
    // The device the port was last opened on.
    const std::string& device() const { return m_device; }
    // Why the device went away, as the system says it; empty if it did not.
    const std::string& lostError() const { return m_lostError; }

    // Applies a line format to the open port (a gateway keeps its own); a
    // closed one takes the format open() is given.
    bool setFormat(const LineFormat& format);

    // Hands bytes to the driver for transmission, at once as far as it takes
    // them (the rest from the event loop); nothing on a closed port. A write
    // error is a loss.
    void write(std::span<const std::uint8_t> bytes);
    qint64 bytesToWrite() const;
    QByteArray readAll();
    // What readAll() would give, valid until the next take() or readAll():
    // from a network port without an array allocated a reply.
    std::span<const std::uint8_t> take();
    // Told of each arrival before readyRead() is emitted, by a direct call
    // (the master's hot path); none by default. It outlives the session or
    // sets none before it goes.
    void setReader(PortReader* reader) { m_reader = reader; }
    std::size_t waitingInDriver() const;
    void discardInput();
    void discardOutput();

    // The fewest queued bytes that wake the session (1 to 255; Linux only).
    // Ends a hold.
    void setWakeCount(int count);
    // See the contract above; Linux only, nothing elsewhere or when closed.
    void holdReading(std::chrono::milliseconds quiet);
    // The port's descriptor while open, for the driver's line error counters.
    std::intptr_t descriptor() const;

signals:
    void readyRead();
    void lost();
    // A network port's connection is up.
    void connected();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void portReadyRead() override;
    void adopt(PortBackend* backend);
    SerialTuning* serialTuning() const;
    void dropBackend();
    void markLost(std::string why);

    PortBackendFactory m_factory;
    // The open port's backend (the session's child); none once closed.
    PortBackend* m_backend = nullptr;
    PortReader* m_reader = nullptr;
    // readyRead() is emitted once something has been connected to it: the
    // master hears each arrival directly, and an emission nobody hears still
    // costs Qt's activate.
    bool m_readyReadHeard = false;
    std::string m_device;
    std::string m_lostError;
    int m_generation = 0;  // counts opens and closes, so a stale loss is skipped
    bool m_lost = false;
    bool m_connectsInBackground = false;
};

}  // namespace rv

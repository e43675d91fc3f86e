#pragma once

#include "serial/line_settings.h"
#include "serial/port_name.h"
#include "serial/port_open_result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

#include <cstdint>
#include <span>
#include <string>

#ifdef __linux__
struct termios;
#endif

namespace rv {

class NetworkPort;

// One port as every program here uses it: a serial port (QSerialPort) or a
// gateway reached over TCP (NetworkPort: transparent RTU over TCP or Modbus
// TCP), driven by the event loop of the thread that owns the session; it
// starts no threads. Every rule below holds for both unless it says.
//
// Contract:
// - open() resolves the name (COMn: RV7316E_COMn first, then the system's
//   ports, see com_port_names.h; a device path as it is) each time, so an
//   adapter plugged in meanwhile is found, and opens the device read-write
//   at the line format with flow control off, DTR and RTS untouched (a
//   sensor needs neither, a pseudo-terminal refuses them). Qt's lock file
//   and exclusive terminal make a port another program holds fail as Busy;
//   the lock is taken on the device a symlink leads to, so a second name
//   of a held port is Busy too.
//   A port already open is closed first. A failed open leaves it closed.
// - A network address (given, or what an RV7316E_COMn holds; see
//   network_address.h) opens at once without waiting: the session reads as
//   open and connecting() until connected() comes; the last request written
//   meanwhile leaves once the connection is up. A connection that cannot be made
//   within kNetworkConnectTimeout, or that ends later, is a loss, as a
//   pulled adapter is, with the reason in lostError(). A malformed address
//   in RV7316E_COMn fails the open as BadAddress. device() is the address
//   as the programs show it. Over transparent TCP the wake count is the
//   socket's low-water mark (SO_RCVLOWAT, Linux) and waitingInDriver() the
//   bytes below it; over Modbus TCP every arrival wakes the session. Holds
//   and the descriptor are the serial port's alone.
// - Loss: a read, write or resource error, the device file gone or access
//   to it revoked all mean the device is gone. The session reads as closed
//   from that moment, closes the port from the event loop (Qt may not tear
//   it down inside its own error report) and then emits lost() once. Qt
//   itself keeps such a port open and, on a pseudo-terminal whose other end
//   closed, reports the read error again on every pass of the event loop.
//   close() before that cancels the signal. lostError() keeps the system's
//   words until the next open.
// - Reading: readyRead() means readAll() has bytes. On Linux the driver
//   wakes the session only once setWakeCount(n) bytes are queued (the
//   terminal's VMIN, VTIME 0; after open every byte does): fewer wait in the
//   driver, counted by waitingInDriver(), until more come or the count
//   drops to what is there. Elsewhere every byte wakes it.
// - holdReading(quiet) stops watching the port for that long: whatever comes
//   meanwhile waits in the driver, as bytes short of the wake count do, and
//   the session looks again when the hold ends. On Linux every byte that
//   reaches a terminal wakes a process waiting on it, and a waiter short of
//   VMIN only sleeps again, so bytes at the line's pace cost a wake-up each
//   however VMIN is set; a caller that knows the bytes it waits for cannot
//   all be there sooner sleeps through them instead. A new wake count, a
//   discard or a close ends a hold at once.
// - discardInput() drops what Qt holds and what waits in the driver.
class PortSession final : public QObject {
    Q_OBJECT

public:
    explicit PortSession(QObject* parent = nullptr);
    ~PortSession() override;

    PortOpenResult open(const PortName& name, const LineFormat& format);
    void close();
    bool isOpen() const { return (m_network != nullptr || m_port.isOpen()) && !m_lost; }
    bool isNetwork() const { return m_network != nullptr; }
    // A network port whose connection is not up yet.
    bool connecting() const;
    // The device the port was last opened on.
    const std::string& device() const { return m_device; }
    // Why the device went away, as the system says it; empty if it did not.
    const std::string& lostError() const { return m_lostError; }

    // Applies a line format to the open port, or keeps it for the next open.
    bool setFormat(const LineFormat& format);

    // Hands bytes to the driver for transmission, at once as far as it takes
    // them (the rest from the event loop); nothing on a closed port. A write
    // error is a loss.
    void write(std::span<const std::uint8_t> bytes);
    qint64 bytesToWrite() const;
    QByteArray readAll();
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

private:
    PortOpenResult openNetwork(const NetworkAddress& address);
    void dropNetwork();
    void markLost(std::string why);
    void handleError(QSerialPort::SerialPortError error);
    void endHold();
    void readTerminalSettings();

    QSerialPort m_port;
    // The network backend while one is open (the session's child).
    NetworkPort* m_network = nullptr;
    // QSerialPort's own read notifier (its child while open), which a hold
    // turns off.
    QPointer<QSocketNotifier> m_readNotifier;
    QTimer m_holdTimer;
    bool m_holding = false;
    std::string m_device;
    std::string m_lostError;
#ifdef __linux__
    // The terminal's settings as last read or written: a new wake count
    // changes them without reading them back first.
    std::unique_ptr<termios> m_terminal;
#endif
    int m_wakeCount = 0;   // the VMIN last set; 0: unknown
    int m_generation = 0;  // counts opens and closes, so a stale loss is skipped
    bool m_lost = false;
};

}  // namespace rv

#pragma once

#include "transport/port_backend.h"
#include "serial/port_open_result.h"
#include "transport/serial_tuning.h"

#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <string>

#ifdef __linux__
struct termios;
#endif

namespace rv {

// A serial port (QSerialPort) as a port session's backend (port_backend.h),
// on the event loop of the thread that owns it.
//
// Contract:
// - open() opens the device read-write at the line format with flow control
//   off, DTR and RTS untouched (a sensor needs neither, a pseudo-terminal
//   refuses them). Qt's lock file and exclusive terminal make a port another
//   program holds fail as Busy; the lock is taken on the device a symlink
//   leads to, so a second name of a held port is Busy too. A backend whose
//   open failed is of no further use.
// - A read, write or resource error, the device file gone or access to it
//   revoked all mean the device is gone. Qt itself keeps such a port open
//   and, on a pseudo-terminal whose other end closed, reports the read error
//   again on every pass of the event loop: gone() comes for the first.
// - write() hands the bytes straight to the driver when Qt holds nothing
//   queued (Unix), and what the driver does not take to Qt, which writes it
//   from the event loop.
// - On Linux the driver wakes the session only once setWakeCount(n) bytes
//   are queued (the terminal's VMIN, VTIME 0; after open every byte does);
//   elsewhere every byte wakes it.
// - holdReading(quiet) turns Qt's read notifier off for that long (Linux).
//   Every byte that reaches a terminal wakes a process waiting on it, and a
//   waiter short of VMIN only sleeps again, so bytes at the line's pace cost
//   a wake-up each however VMIN is set; a caller that knows the bytes it
//   waits for cannot all be there sooner sleeps through them instead.
// - discardInput() drops what Qt holds and what waits in the driver.
class SerialPortBackend final : public PortBackend, public SerialTuning {
    Q_OBJECT

public:
    SerialPortBackend();
    ~SerialPortBackend() override;

    PortOpenResult open(const std::string& device, const LineFormat& format);

    bool isOpen() const override { return m_port.isOpen() && !m_gone; }
    bool connecting() const override { return false; }
    bool connectsInBackground() const override { return false; }
    SerialTuning* serialTuning() override { return this; }
    bool setFormat(const LineFormat& format) override;
    void write(std::span<const std::uint8_t> bytes) override;
    qint64 bytesToWrite() const override;
    QByteArray readAll() override;
    std::size_t waitingInDriver() const override;
    void discardInput() override;
    void discardOutput() override;
    void setWakeCount(int count) override;
    void holdReading(std::chrono::milliseconds quiet) override;
    std::intptr_t descriptor() const override;
    void close() override;

private:
    void handleError(QSerialPort::SerialPortError error);
    void endHold();
    void readTerminalSettings();

    QSerialPort m_port;
    // QSerialPort's own read notifier (its child while open), which a hold
    // turns off.
    QPointer<QSocketNotifier> m_readNotifier;
    QTimer m_holdTimer;
    bool m_holding = false;
#ifdef __linux__
    // The terminal's settings as last read or written: a new wake count
    // changes them without reading them back first.
    std::unique_ptr<termios> m_terminal;
#endif
    int m_wakeCount = 0;  // the VMIN last set; opening sets 0
    bool m_gone = false;
};

}  // namespace rv

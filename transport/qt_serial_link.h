#pragma once

#include "serial/line_errors.h"
#include "serial/line_settings.h"
#include "transport/port_session.h"
#include "serial/serial_link.h"

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace rv {

// SerialLink over a PortSession (QSerialPort), driven entirely by the event
// loop of the thread that owns it; it starts no threads.
//
// Received bytes move out of QSerialPort into the link's own buffer as they
// arrive, so InBufferCount and the receive threshold see every byte. The
// buffer holds kInBufferSize bytes; what arrives beyond that is dropped and
// reported as kCommEventRxOver. InputLen n > 0 limits a read to n bytes, as
// on the MSComm control; the console keeps it 0 and reads everything.
//
// COMn is resolved to a device each time the port opens, as the session
// does it (port_session.h), so an adapter plugged in while the console runs
// is found.
//
// On Linux the driver wakes the link only once the bytes still missing for
// the receive threshold have arrived (the terminal's VMIN follows every
// change of RThreshold and of the buffered count, up to 255), not on every
// byte of a paced reply. Until then the bytes wait in the driver: they are
// not yet counted by InBufferCount nor returned by Input, and
// setInBufferCount(0) discards them with the rest. With RThreshold 0 or 1
// every byte wakes the link. While an early-reply test is set and fewer than
// kShortestEarlyReply bytes are buffered, the driver wakes the link once
// that many are in instead; the link asks the test and, when it says no,
// waits for the rest of the threshold. Those wakes raise no notification,
// so a reply that reaches the threshold is notified once, however paced.
// An early reply not yet complete at that first wake (one behind stray
// bytes) therefore waits for the threshold like any other bytes. Once bytes
// are buffered and more are missing, the link also stops watching the port
// for as long as the line format needs to carry all but the last of them
// (PortSession::holdReading): bytes at the line's pace then no longer wake
// the process one by one in the kernel, and bytes faster than the line
// (a pseudo-terminal without pacing) wait in the driver until the hold ends.
//
// Line errors (break, framing, overrun, parity) are read from the driver's
// error counters whenever bytes arrive, and before setInBufferCount(0)
// discards bytes still waiting in the driver, where the system keeps such
// counters (Linux serial and USB-serial drivers; QSerialPort itself reports
// none).
//
// A port whose device went away, by the session's one policy (read, write or
// resource error, the device file gone, access revoked), reads as closed at
// once and is reported once with kCommEventDeviceLost.
//
// RV7316E_COMn may name a gateway (tcp://HOST:PORT, mbtcp://HOST[:PORT]);
// the console then drives it as a serial port, and the bytes it sends and
// receives are the RTU frames either way (the session translates Modbus
// TCP). Opening never waits for the network: the port reads as open while
// it connects, and the last request written meanwhile leaves once it is
// up. A connection that cannot be made, or that ends, is a lost device,
// reported once. After that loss the link keeps the serial port's answers: each
// setPortOpen(true) returns at once, false while no new connection is up
// (it starts one in the background when none is being made) and true once
// one is, so the console's reconnection finds the gateway when it is back.
// Attempts that fail meanwhile raise nothing. A malformed address fails the
// open as a missing port does.
class QtSerialLink final : public QObject, public SerialLink {
    Q_OBJECT

public:
    explicit QtSerialLink(QObject* parent = nullptr);
    ~QtSerialLink() override;

    void setCommPort(int port) override;
    int CommPort() const override { return m_commPort; }

    bool setSettings(std::string_view settings) override;
    std::string Settings() const override { return m_settings; }

    bool setPortOpen(bool open) override;
    bool PortOpen() const override;

    void setInBufferCount(int count) override;
    int InBufferCount() const override { return static_cast<int>(m_buffer.size()); }
    void setOutBufferCount(int count) override;
    int OutBufferCount() const override;

    void setInputLen(int length) override;
    int InputLen() const override { return m_inputLen; }
    void setInputMode(int mode) override;
    int InputMode() const override { return m_inputMode; }

    void setRThreshold(int threshold) override;
    int RThreshold() const override { return m_rThreshold; }
    void setSThreshold(int threshold) override;
    int SThreshold() const override { return m_sThreshold; }

    void Output(std::span<const std::uint8_t> bytes) override;
    Bytes Input() override;
    int CommEvent() const override { return m_event; }

    void setEarlyReply(EarlyReplyTest test) override;

    void setOnComm(std::function<void()> handler) override;

private:
    class CallScope;

    bool open();
    bool reconnect();
    void close();
    void receive();
    std::vector<int> takeLineErrors();
    void reportLineErrors();
    void updateWakeCount();
    void notify(int event);
    void notifyIfThresholdReached();
    bool earlyReplyIn() const;

    PortSession m_port;
    Bytes m_buffer;
    std::optional<LineErrorCounts> m_lineErrors;  // nothing: the driver counts none
    LineFormat m_format;
    std::string m_settings = "9600,N,8,1";
    std::function<void()> m_onComm;
    EarlyReplyTest m_earlyReply;
    int m_commPort = 1;
    int m_inputLen = 0;
    int m_inputMode = 0;
    int m_rThreshold = 0;
    int m_sThreshold = 0;
    int m_event = 0;
    int m_callDepth = 0;
    bool m_thresholdCheckQueued = false;
    // A connection made in the background ended and was reported; it is
    // made again quietly.
    bool m_reconnecting = false;
};

}  // namespace rv

#pragma once

#include "framing/mbap_translator.h"
#include "serial/network_address.h"
#include "transport/port_backend.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <optional>
#include <span>
#include <vector>

namespace rv {

// A gateway reached over TCP, seen as a serial line: the port session's
// network backend (port_backend.h, port_session.h), on the event loop of the
// thread that owns it; it starts no threads and never listens.
//
// Contract:
// - connectToGateway() starts the connection and returns at once (the
//   host's name is looked up asynchronously too), saying nothing before it
//   returns. connected() follows from the event loop, or
//   gone() when it is refused, the name is unknown, or nothing answers
//   within kNetworkConnectTimeout.
// - write() takes one RTU request as written to a serial line. While the
//   connection is being made the request waits and leaves once it is up; a
//   newer request written meanwhile replaces it. Over Modbus TCP the
//   request is sent as an MBAP frame (MbapTranslator); bytes that hold no
//   request with a valid CRC are not sent.
// - An arrival (the reader called, or readyRead() without one) means
//   readAll() or takeReceived() has bytes: over transparent TCP the
//   stream's bytes as they came; over Modbus TCP the RTU frame of each reply
//   that answers the request in flight, as the sensor would have sent it.
//   takeReceived() allocates nothing once its buffers have grown.
// - gone(why) is emitted once when the connection cannot be made or ends
//   (the gateway closed it, a network error); the port is then dead. It
//   reads as open from its creation until then, connecting() or not.
// - The gateway's line format is its own configuration, and it has no
//   holds and no descriptor: no serialTuning().
// - close() does nothing: the session may close the port inside one of its
//   socket's signals, and the socket closes when the port is deleted.
class NetworkPort final : public PortBackend {
    Q_OBJECT

public:
    NetworkPort(NetworkAddress address, QObject* parent);
    ~NetworkPort() override;

    void connectToGateway();
    bool isOpen() const override { return !m_gone; }
    bool connecting() const override { return !m_connected && !m_gone; }
    bool connectsInBackground() const override { return true; }

    void write(std::span<const std::uint8_t> bytes) override;
    qint64 bytesToWrite() const override;
    QByteArray readAll() override;
    std::span<const std::uint8_t> takeReceived() override;
    // Drops the bytes not yet read. Over Modbus TCP a reply only partly
    // received stays in the translator: TCP has no other boundary to find
    // the next frame by, and a reply to an older transaction is dropped there.
    void discardInput() override;
    void discardOutput() override;

    // Over transparent TCP on Linux, as a terminal's VMIN: the socket wakes
    // the port only once count bytes are queued (SO_RCVLOWAT); fewer wait in
    // the kernel, counted by waitingInDriver(). Over Modbus TCP a reply
    // arrives in one piece, and every arrival wakes the port.
    void setWakeCount(int count) override;
    std::size_t waitingInDriver() const override;

    void close() override {}

private:
    void comeUp();
    void send(std::span<const std::uint8_t> frame);
    // What the socket holds, in m_readBuffer: valid until the next call.
    std::span<const std::uint8_t> takeFromSocket();
    void receive();
    void fail(const QString& why);

    NetworkAddress m_address;
    QTcpSocket m_socket;
    QTimer m_connectTimer;
    std::optional<MbapTranslator> m_translator;
    QByteArray m_waiting;   // the request written before the connection was up
    std::vector<std::uint8_t> m_received;  // for readAll() and takeReceived()
    std::vector<std::uint8_t> m_taken;     // what takeReceived() last handed over
    std::vector<std::uint8_t> m_readBuffer;
    std::vector<std::uint8_t> m_mbapRequest;  // the request as last sent, kept for its room
    int m_wakeCount = 1;
    bool m_connected = false;
    bool m_gone = false;
    bool m_starting = false;  // inside connectToGateway()
};

}  // namespace rv

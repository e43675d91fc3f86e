#pragma once

#include "line_timing.h"
#include "modbus_tcp_gateway.h"
#include "pty_device.h"
#include "reply_queue.h"
#include "sensor_session.h"
#include "sim_options.h"
#include "wire_loop.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace rv::sim {

// A listening TCP socket on the address the command line gave (127.0.0.1
// unless told). Throws std::system_error when it cannot bind or listen.
class TcpListener {
public:
    explicit TcpListener(const ListenAddress& address);

    int descriptor() const { return m_socket.get(); }
    // What a program connects to: "tcp://127.0.0.1:4001", "mbtcp://[::1]:1502";
    // the port the system chose when 0 was asked for.
    const std::string& url() const { return m_url; }
    void close() { m_socket.reset(); }

private:
    FileDescriptor m_socket;
    std::string m_url;
};

// The simulator's event loop behind a TCP listener: a serial-to-Ethernet
// gateway with the sensors on its line. One connection at a time, as a
// gateway's single master; a new one replaces the old. Transparent: the
// bytes are the serial line's, the faults and the line timing exactly as on
// the pty, each timed write its own TCP segment (no Nagle), so --wire-pace
// and --split-gap split a reply over several segments. Modbus TCP: requests
// and replies are MBAP frames (ModbusTcpGateway); a reply leaves in one
// segment when the line's reply would be complete (--wire-pace, --late),
// byte by byte only with --split-gap. --vanish-after closes the connection
// and the listener when the next request arrives, and the program ends.
// Line noise (--babble, --flood) goes to the connection as the line's bytes
// do, whole MBAP frames aside.
class TcpServeLoop {
public:
    TcpServeLoop(TcpListener& listener, SensorSession& session, bool modbusTcp, Pacing pacing, LineNoise noise,
                 std::optional<std::size_t> vanishAfter, std::ostream* log, int stopSignals);

    WireLoop::End run();

private:
    void accept();
    void receive();
    bool writeDue();
    void dropConnection();

    TcpListener& m_listener;
    SensorSession& m_session;
    std::optional<ModbusTcpGateway> m_gateway;
    ReplyQueue m_replies;
    int m_stopSignals;
    FileDescriptor m_connection;
    bool m_vanished = false;
    bool m_splitReplies = false;
};

}  // namespace rv::sim

/*
 * Opens a listening TCP socket and runs a single-threaded poll loop that serves one connection at
 * a time. A pass of run() takes a new connection or reads what the present one sent; receive()
 * turns the bytes into replies, through the Modbus TCP gateway or straight from the session, and
 * queues them, and writeDue() then sends what is due. The connection, the reply queue and the
 * gateway's state belong together, so dropConnection() resets all three. Once the device vanishes,
 * both sockets are closed and the loop ends.
 */
#include "tcp_listener.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace rv::sim {

namespace {

// Takes the code from errno, so it belongs right after the system call that failed.
[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void setNonBlocking(int fd)
{
    // The present flags are read first so that O_NONBLOCK is added to them instead of replacing
    // them.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        fail("fcntl");
}

std::string hostText(const sockaddr_storage& address)
{
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
        // The brackets keep the address's own colons apart from the one before the port: ::1 with
        // port 1502 becomes [::1]:1502.
        return "[" + std::string(text.data()) + "]";
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    return text.data();
}

std::uint16_t portOf(const sockaddr_storage& address)
{
    // The port is stored in network byte order in both families, hence ntohs.
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

}  // namespace

TcpListener::TcpListener(const ListenAddress& address)
{
    addrinfo hints{};
    hints.ai_family = 0;  // whichever family the host is
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    // getaddrinfo reports through its return value, not errno, so fail() does not fit here; the
    // text comes from gai_strerror.
    if (const int error = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); error != 0)
        throw std::system_error(EINVAL, std::generic_category(),
                                "cannot listen on " + address.host + ": " + ::gai_strerror(error));
    // Frees the list on every way out, the throws below included. Only its first entry is used.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    m_socket.reset(::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol));
    if (m_socket.get() < 0)
        fail("socket");
    // A simulator restarted on the same port finds it free at once.
    const int on = 1;
    ::setsockopt(m_socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(m_socket.get(), found->ai_addr, found->ai_addrlen) != 0)
        fail(("bind " + address.host + ":" + port).c_str());
    if (::listen(m_socket.get(), 4) != 0)
        fail("listen");
    // A client can give up between poll and accept4; on a blocking socket accept4 would then stall
    // the whole loop.
    setNonBlocking(m_socket.get());
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asked after bind, when the port is settled: if port 0 was requested and the system picked
    // 40123, the URL ends in :40123.
    if (::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        fail("getsockname");
    m_url = std::string(address.modbusTcp ? "mbtcp://" : "tcp://") + hostText(bound) + ":" +
            std::to_string(portOf(bound));
}

TcpServeLoop::TcpServeLoop(TcpListener& listener, SensorSession& session, bool modbusTcp, Pacing pacing,
                           LineNoise noise, std::optional<std::size_t> vanishAfter, std::ostream* log,
                           int stopSignals)
    : m_listener(listener), m_session(session), m_replies(pacing, noise, vanishAfter, log),
      m_stopSignals(stopSignals),
      m_splitReplies(pacing.splitGap > std::chrono::nanoseconds(0))
{
    // Whether m_gateway holds a value is what receive() later goes by to choose between MBAP
    // frames and raw line bytes.
    if (modbusTcp)
        m_gateway.emplace(session);
}

WireLoop::End TcpServeLoop::run()
{
    // True after a write that would have blocked; poll then also watches for POLLOUT.
    bool waitForWritable = false;
    while (!m_vanished) {
        const int connection = m_connection.get();
        std::array<pollfd, 3> watched{{
            {m_listener.descriptor(), POLLIN, 0},
            {m_stopSignals, POLLIN, 0},
            {connection, static_cast<short>(POLLIN | (waitForWritable || m_replies.floods() ? POLLOUT : 0)), 0},
        }};
        // Without a connection the third entry holds no valid descriptor, so poll is given only
        // the first two.
        const nfds_t count = connection >= 0 ? 3 : 2;
        if (::poll(watched.data(), count, m_replies.pollTimeoutMs(waitForWritable)) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        if (watched[1].revents != 0)
            return WireLoop::End::Stopped;
        // Accepting comes first and excludes reading in the same pass: accept() closes the old
        // connection, so the events in watched[2] no longer apply. Data on the new one shows up in
        // the next poll.
        if ((watched[0].revents & POLLIN) != 0)
            accept();
        else if (connection >= 0 && (watched[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            receive();
        // writeDue() runs only while there is a connection to write to; receive() may just have
        // dropped it.
        waitForWritable = !m_vanished && m_connection.get() >= 0 && !writeDue();
        // Without a master the line's noise reaches nobody.
        if (m_connection.get() < 0)
            m_replies.clear();
    }
    return WireLoop::End::Vanished;
}

void TcpServeLoop::accept()
{
    const int fd = ::accept4(m_listener.descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
            return;
        fail("accept");
    }
    // A gateway serves one master: a new connection replaces the old.
    dropConnection();
    m_connection.reset(fd);
    // Every timed write leaves as its own segment.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TcpServeLoop::dropConnection()
{
    // Replies queued for the old master must not reach the next one.
    m_connection.reset();
    m_replies.clear();
    if (m_gateway)
        m_gateway->reset();
}

void TcpServeLoop::receive()
{
    // Longer input stays in the socket and poll reports it again: 700 bytes are read as 512 and
    // then 188.
    std::array<std::uint8_t, 512> buffer{};
    const ssize_t count = ::read(m_connection.get(), buffer.data(), buffer.size());
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (count <= 0) {
        // The master closed the connection, or it broke: wait for the next.
        dropConnection();
        return;
    }
    // Asked only once data has arrived, so a master that merely disconnects does not trigger it,
    // and before the session sees the request, which therefore gets no reply.
    if (m_replies.vanishesNow()) {
        // The master has sent its next request and waits: the gateway goes.
        dropConnection();
        m_listener.close();
        m_vanished = true;
        return;
    }
    // One time stamp serves the whole batch, so its replies are all scheduled from the same
    // moment.
    const Clock::time_point now = Clock::now();
    const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(count));
    m_replies.received(bytes.size(), now);
    if (m_gateway) {
        // A Modbus TCP gateway sends its frame whole, once the line's reply
        // is in; only --split-gap cuts it, on purpose.
        for (const GatewayAnswer& answer : m_gateway->receive(bytes))
            m_replies.schedule(answer.wire, answer.event ? &*answer.event : nullptr, now, !m_splitReplies);
        return;
    }
    for (const ReplyEvent& event : m_session.receive(bytes))
        m_replies.schedule(event.wire, &event, now);
}

// Returns false only when the socket would block. MSG_NOSIGNAL makes a closed peer an error from
// send instead of a SIGPIPE that would end the program.
bool TcpServeLoop::writeDue()
{
    const ReplyQueue::Flush flush = m_replies.writeDue([this](std::span<const std::uint8_t> bytes) {
        return ::send(m_connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    });
    // A broken connection is the master's loss: the gateway waits for the next.
    if (flush == ReplyQueue::Flush::Failed)
        dropConnection();
    return flush != ReplyQueue::Flush::Blocked;
}

}  // namespace rv::sim

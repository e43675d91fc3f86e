#include "transport/network_port.h"

#include <utility>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace rv {

NetworkPort::NetworkPort(NetworkAddress address, QObject* parent) : PortBackend(parent), m_address(std::move(address))
{
    if (m_address.framing == NetworkFraming::ModbusTcp)
        m_translator.emplace();
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("no answer from the gateway within %1 s").arg(kNetworkConnectTimeout.count() / 1000));
    });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (m_starting)
            QMetaObject::invokeMethod(this, &NetworkPort::comeUp, Qt::QueuedConnection);
        else
            comeUp();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkPort::receive);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (!m_connected) {
            fail(QStringLiteral("cannot connect: ") + m_socket.errorString());
            return;
        }
        fail(error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("the gateway closed the connection")
                                                             : m_socket.errorString());
    });
    connect(&m_socket, &QTcpSocket::disconnected, this,
            [this] { fail(QStringLiteral("the gateway closed the connection")); });
}

NetworkPort::~NetworkPort()
{
    // The socket closes as a member after this body, and says so: nothing
    // it says then may reach the members already gone.
    disconnect(&m_socket, nullptr, this, nullptr);
    m_socket.abort();
}

void NetworkPort::connectToGateway()
{
    m_connectTimer.start(kNetworkConnectTimeout);
    // The connection starts now, but what the socket says inside this call
    // (a refusal on loopback can come at once) is said from the event loop,
    // once whoever adopts the port listens.
    m_starting = true;
    m_socket.connectToHost(QString::fromStdString(m_address.host), m_address.port);
    m_starting = false;
}

void NetworkPort::comeUp()
{
    if (m_gone)
        return;
    m_connectTimer.stop();
    m_connected = true;
    // A request is a few bytes and waits for its reply: nothing to
    // coalesce, and Nagle's delay would only add to the reply time.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!m_waiting.isEmpty()) {
        const QByteArray waiting = std::exchange(m_waiting, {});
        send(std::span(reinterpret_cast<const std::uint8_t*>(waiting.constData()),
                       static_cast<std::size_t>(waiting.size())));
    }
    emit connected();
}

void NetworkPort::write(std::span<const std::uint8_t> bytes)
{
    if (m_gone || bytes.empty())
        return;
    if (m_translator) {
        if (!m_translator->request(bytes, m_mbapRequest))
            return;
        bytes = m_mbapRequest;
    }
    if (!m_connected) {
        // A request written while the connection is being made waits for
        // it; a newer one replaces it, as its timeout has passed for the
        // program that wrote it.
        m_waiting = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        return;
    }
    send(bytes);
}

void NetworkPort::send(std::span<const std::uint8_t> frame)
{
#if defined(Q_OS_UNIX) && defined(MSG_NOSIGNAL)
    // Straight into the kernel when the socket holds nothing queued, as the
    // serial port writes into its driver: a request of a few bytes fits at
    // once, and QTcpSocket's own write would turn its write notifier on and
    // off for it, a round of the dispatcher's notifier list each. What the
    // kernel does not take, and any error, goes the Qt way.
    const int fd = static_cast<int>(m_socket.socketDescriptor());
    if (fd >= 0 && m_socket.bytesToWrite() == 0) {
        const ssize_t sent = ::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0)
            frame = frame.subspan(static_cast<std::size_t>(sent));
        if (frame.empty())
            return;
    }
#endif
    m_socket.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    m_socket.flush();
}

qint64 NetworkPort::bytesToWrite() const
{
    return m_socket.bytesToWrite() + m_waiting.size();
}

QByteArray NetworkPort::readAll()
{
    QByteArray bytes(reinterpret_cast<const char*>(m_received.data()), static_cast<qsizetype>(m_received.size()));
    m_received.clear();
    return bytes;
}

std::span<const std::uint8_t> NetworkPort::takeReceived()
{
    // The two buffers trade places, so each keeps its room from poll to poll.
    m_taken.swap(m_received);
    m_received.clear();
    return m_taken;
}

std::span<const std::uint8_t> NetworkPort::takeFromSocket()
{
    // Exactly what the socket holds (its readAll() sets aside a 16 KiB
    // chunk each time, even with nothing to read), into a buffer kept from
    // call to call rather than an array allocated a poll.
    const qint64 held = m_socket.bytesAvailable();
    if (held <= 0)
        return {};
    m_readBuffer.resize(static_cast<std::size_t>(held));
    const qint64 got = m_socket.read(reinterpret_cast<char*>(m_readBuffer.data()), held);
    return std::span<const std::uint8_t>(m_readBuffer).first(got > 0 ? static_cast<std::size_t>(got) : 0);
}

void NetworkPort::discardInput()
{
    const std::span<const std::uint8_t> data = takeFromSocket();
    if (m_translator && !data.empty())
        m_translator->replies(data);
    m_received.clear();
}

void NetworkPort::discardOutput()
{
    m_waiting.clear();
}

void NetworkPort::setWakeCount(int count)
{
#ifdef __linux__
    if (m_translator || !m_connected || m_gone || count == m_wakeCount)
        return;
    const int fd = static_cast<int>(m_socket.socketDescriptor());
    if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &count, sizeof count) == 0)
        m_wakeCount = count;
#else
    static_cast<void>(count);
#endif
}

std::size_t NetworkPort::waitingInDriver() const
{
    int count = 0;
#ifdef Q_OS_UNIX
    const int fd = static_cast<int>(m_socket.socketDescriptor());
    if (!m_translator && m_connected && !m_gone && fd >= 0 && ::ioctl(fd, FIONREAD, &count) == 0 && count > 0)
        return static_cast<std::size_t>(count);
#endif
    return 0;
}

void NetworkPort::receive()
{
    const std::span<const std::uint8_t> data = takeFromSocket();
    if (data.empty() || m_gone)
        return;
    if (!m_translator) {
        m_received.insert(m_received.end(), data.begin(), data.end());
    } else {
        const std::size_t before = m_received.size();
        m_translator->replies(data, m_received);
        if (m_received.size() == before)
            return;
    }
    announceArrival();
}

void NetworkPort::fail(const QString& why)
{
    if (m_gone)
        return;
    if (m_starting) {
        QMetaObject::invokeMethod(this, [this, why] { fail(why); }, Qt::QueuedConnection);
        return;
    }
    m_gone = true;
    m_connectTimer.stop();
    m_waiting.clear();
    m_received.clear();
    m_socket.abort();
    emit gone(why);
}

}  // namespace rv

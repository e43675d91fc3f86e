/*
 * Puts one interface over a serial or a network backend and turns the end of either into a single
 * lost() signal. Opening creates a backend, makes it a child of the session and forwards its
 * signals; the other calls pass through to it, or give a neutral result when there is none. A loss
 * is handled in two steps: markLost() sets the flag at once, and a queued call later drops the
 * backend and emits the signal. The generation counter lets that queued call see that the port was
 * closed or reopened in between.
 */
#include "serial/port_session.h"

#include "serial/network_port.h"
#include "serial/serial_port_backend.h"
#include "serial/system_ports.h"

#include <QMetaObject>

#include <algorithm>
#include <memory>

namespace rv {

PortSession::PortSession(QObject* parent) : QObject(parent) {}

PortSession::~PortSession()
{
    // The backend closes as the session's child after this body; nothing it
    // says then may reach a half-destroyed session.
    if (m_backend)
        disconnect(m_backend, nullptr, this, nullptr);
}

PortOpenResult PortSession::open(const PortName& name, const LineFormat& format)
{
    close();
    if (name.kind == PortName::Kind::Network)
        return openNetwork(name.network);
    const std::optional<std::string> device = portDevice(name);
    if (!device)
        return {OpenFailure::Missing, {}, {}};
    // A COM number may stand for a gateway: RV7316E_COM3=mbtcp://host.
    if (isNetworkAddressText(*device)) {
        const ParsedNetworkAddress address = parseNetworkAddress(*device);
        if (!address.address)
            return {OpenFailure::BadAddress, *device, address.problem};
        return openNetwork(*address.address);
    }
    // A port that did not open goes at once: it holds nothing, and no
    // signal of its own is under way.
    auto port = std::make_unique<SerialPortBackend>();
    // The backend's signals are not connected yet, so a failure here reaches the caller through
    // the result and not also as a loss.
    PortOpenResult result = port->open(*device, format);
    if (result.failure != OpenFailure::None)
        return result;
    // Replaced only after a successful open; a failed one leaves the earlier device and loss text
    // readable.
    m_device = *device;
    m_lostError.clear();
    port->setParent(this);
    adopt(port.release());
    return result;
}

PortOpenResult PortSession::openNetwork(const NetworkAddress& address)
{
    auto* network = new NetworkPort(address, this);
    // Signals are connected and the old loss text cleared before the connection starts, so an
    // error reported from within connectToGateway() is neither missed nor erased.
    adopt(network);
    m_device = networkAddressText(address);
    m_lostError.clear();
    network->connectToGateway();
    return {OpenFailure::None, m_device, {}};
}

void PortSession::adopt(PortBackend* backend)
{
    m_backend = backend;
    connect(backend, &PortBackend::readyRead, this, &PortSession::readyRead);
    connect(backend, &PortBackend::connected, this, &PortSession::connected);
    connect(backend, &PortBackend::gone, this, [this](const QString& why) { markLost(why.toStdString()); });
}

void PortSession::dropBackend()
{
    if (!m_backend)
        return;
    m_backend->close();
    // It may be in the middle of its own signal: deleted from the event loop.
    disconnect(m_backend, nullptr, this, nullptr);
    m_backend->deleteLater();
    m_backend = nullptr;
}

bool PortSession::isNetwork() const
{
    // The cast gives null for a null backend, so a closed session is not a network one. A COM name
    // that led to a gateway counts as network.
    return qobject_cast<const NetworkPort*>(m_backend) != nullptr;
}

void PortSession::close()
{
    dropBackend();
    m_lost = false;
    // Clearing m_lost alone would not cancel a queued loss: if the reopened port were lost too,
    // the flag would be set again. A loss queued at generation 4 finds at least 5 here and does
    // nothing.
    ++m_generation;
}

bool PortSession::setFormat(const LineFormat& format)
{
    return m_backend == nullptr || m_backend->setFormat(format);
}

void PortSession::write(std::span<const std::uint8_t> bytes)
{
    // After a loss the backend stays in place until the queued call runs, so a test of the pointer
    // alone would still write to it.
    if (!isOpen() || bytes.empty())
        return;
    m_backend->write(bytes);
}

qint64 PortSession::bytesToWrite() const
{
    return m_backend ? m_backend->bytesToWrite() : 0;
}

QByteArray PortSession::readAll()
{
    return m_backend ? m_backend->readAll() : QByteArray();
}

std::size_t PortSession::waitingInDriver() const
{
    return m_backend ? m_backend->waitingInDriver() : 0;
}

void PortSession::discardInput()
{
    if (m_backend)
        m_backend->discardInput();
}

void PortSession::discardOutput()
{
    if (m_backend)
        m_backend->discardOutput();
}

void PortSession::setWakeCount(int count)
{
    if (m_backend)
        m_backend->setWakeCount(std::clamp(count, 1, 255));
}

void PortSession::holdReading(std::chrono::milliseconds quiet)
{
    if (m_backend)
        m_backend->holdReading(quiet);
}

std::intptr_t PortSession::descriptor() const
{
    return m_backend ? m_backend->descriptor() : -1;
}

void PortSession::markLost(std::string why)
{
    // The first reason is kept; repeated reports neither overwrite it nor queue a second signal.
    if (m_lost)
        return;
    m_lost = true;
    m_lostError = std::move(why);
    const int generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != m_generation || !m_lost)
                return;
            dropBackend();
            ++m_generation;
            // Emitted last, with the backend already dropped, so a handler may call open() from
            // here without its new port being touched afterwards.
            emit lost();
        },
        Qt::QueuedConnection);
}

}  // namespace rv

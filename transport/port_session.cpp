#include "transport/port_session.h"

#include "transport/serial_tuning.h"

#include <QMetaMethod>
#include <QMetaObject>

#include <algorithm>
#include <memory>
#include <utility>

namespace rv {

PortSession::PortSession(QObject* parent, PortBackendFactory factory)
    : QObject(parent), m_factory(factory ? std::move(factory) : PortBackendFactory(OpenSystemPort))
{
}

PortSession::~PortSession()
{
    // The backend closes as the session's child after this body; nothing it
    // says then may reach a half-destroyed session.
    if (m_backend) {
        m_backend->setReader(nullptr);
        disconnect(m_backend, nullptr, this, nullptr);
    }
}

PortOpenResult PortSession::open(const PortName& name, const LineFormat& format)
{
    close();
    BackendOpening opening = m_factory(name, format);
    // A port that did not open went at once: it held nothing, and no signal
    // of its own was under way.
    if (!opening.backend)
        return opening.result;
    m_device = opening.result.device;
    m_lostError.clear();
    m_connectsInBackground = opening.backend->connectsInBackground();
    opening.backend->setParent(this);
    adopt(opening.backend.release());
    return opening.result;
}

void PortSession::adopt(PortBackend* backend)
{
    m_backend = backend;
    // Arrivals come by a direct call where the backend makes it (one
    // listener, every poll), otherwise by its signal.
    backend->setReader(this);
    connect(backend, &PortBackend::readyRead, this, &PortSession::portReadyRead);
    connect(backend, &PortBackend::connected, this, &PortSession::connected);
    connect(backend, &PortBackend::gone, this, [this](const QString& why) { markLost(why.toStdString()); });
}

void PortSession::dropBackend()
{
    if (!m_backend)
        return;
    m_backend->close();
    // It may be in the middle of its own signal: deleted from the event loop.
    m_backend->setReader(nullptr);
    disconnect(m_backend, nullptr, this, nullptr);
    m_backend->deleteLater();
    m_backend = nullptr;
}

void PortSession::close()
{
    dropBackend();
    m_lost = false;
    ++m_generation;
}

SerialTuning* PortSession::serialTuning() const
{
    return m_backend ? m_backend->serialTuning() : nullptr;
}

bool PortSession::setFormat(const LineFormat& format)
{
    SerialTuning* tuning = serialTuning();
    return tuning == nullptr || tuning->setFormat(format);
}

void PortSession::write(std::span<const std::uint8_t> bytes)
{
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

std::span<const std::uint8_t> PortSession::take()
{
    return m_backend ? m_backend->takeReceived() : std::span<const std::uint8_t>();
}

void PortSession::portReadyRead()
{
    if (m_reader)
        m_reader->portReadyRead();
    if (m_readyReadHeard)
        emit readyRead();
}

void PortSession::connectNotify(const QMetaMethod& signal)
{
    // Never cleared: a disconnection is not always told, and an emission
    // too many is harmless.
    if (signal == QMetaMethod::fromSignal(&PortSession::readyRead))
        m_readyReadHeard = true;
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
    if (SerialTuning* tuning = serialTuning())
        tuning->holdReading(quiet);
}

std::intptr_t PortSession::descriptor() const
{
    const SerialTuning* tuning = serialTuning();
    return tuning ? tuning->descriptor() : -1;
}

void PortSession::markLost(std::string why)
{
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
            emit lost();
        },
        Qt::QueuedConnection);
}

}  // namespace rv

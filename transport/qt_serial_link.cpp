#include "transport/qt_serial_link.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <vector>

// Hex traces of the wire, off by default:
// QT_LOGGING_RULES="rv7316e.serial.debug=true" rv7316e-tool
Q_LOGGING_CATEGORY(lcSerial, "rv7316e.serial", QtInfoMsg)

namespace rv {

// Marks the time spent inside a call on the link: a notification that
// becomes due then is delivered from the event loop afterwards, so the
// OnComm handler never runs in the middle of its own caller's call.
class QtSerialLink::CallScope {
public:
    explicit CallScope(QtSerialLink& link) : m_link(link) { ++m_link.m_callDepth; }
    ~CallScope() { --m_link.m_callDepth; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    QtSerialLink& m_link;
};

QtSerialLink::QtSerialLink(QObject* parent) : QObject(parent)
{
    connect(&m_port, &PortSession::readyRead, this, &QtSerialLink::receive);
    connect(&m_port, &PortSession::lost, this, [this] {
        m_buffer.clear();
        // A reconnection attempt that fails was never a port the console had.
        if (m_reconnecting)
            return;
        m_reconnecting = m_port.connectsInBackground();
        notify(kCommEventDeviceLost);
    });
}

QtSerialLink::~QtSerialLink()
{
    // The session closes as a member after this body; nothing it says then
    // may reach a half-destroyed link.
    disconnect(&m_port, nullptr, this, nullptr);
}

void QtSerialLink::setCommPort(int port)
{
    // Attempts to reach the old port's gateway are of no use any more.
    if (port != m_commPort && m_reconnecting)
        close();
    m_commPort = port;
}

bool QtSerialLink::setSettings(std::string_view settings)
{
    const CallScope scope(*this);
    const auto format = parseLineSettings(settings);
    if (!format)
        return false;
    if (PortOpen() && !m_port.setFormat(*format)) {
        m_port.setFormat(m_format);
        return false;
    }
    m_format = *format;
    m_settings = settings;
    return true;
}

bool QtSerialLink::setPortOpen(bool open)
{
    const CallScope scope(*this);
    if (!open) {
        close();
        return true;
    }
    if (PortOpen())
        return true;
    if (m_reconnecting)
        return reconnect();
    close();
    return this->open();
}

bool QtSerialLink::reconnect()
{
    // The gateway's connection is made in the background, so this call
    // answers at once, as a serial port's open does: open once an attempt
    // has connected, closed while none has (a new one starts when the last
    // has failed).
    if (m_port.isOpen() && !m_port.connecting()) {
        m_reconnecting = false;
        m_buffer.clear();
        updateWakeCount();
        return true;
    }
    if (!m_port.isOpen())
        m_port.open({PortName::Kind::Com, m_commPort, {}}, m_format);
    return false;
}

bool QtSerialLink::PortOpen() const
{
    return m_port.isOpen() && !m_reconnecting;
}

void QtSerialLink::setInBufferCount(int count)
{
    const CallScope scope(*this);
    // Only 0 has a meaning: the console never sets another count.
    if (count != 0)
        return;
    // Bytes below the wake-up count are still in the driver, unread: the
    // line errors that came with them are reported before they go.
    if (m_port.isOpen())
        reportLineErrors();
    m_buffer.clear();
    m_port.discardInput();
    updateWakeCount();
}

void QtSerialLink::setOutBufferCount(int count)
{
    const CallScope scope(*this);
    if (count == 0)
        m_port.discardOutput();
}

int QtSerialLink::OutBufferCount() const
{
    return static_cast<int>(m_port.bytesToWrite());
}

void QtSerialLink::setInputLen(int length)
{
    m_inputLen = std::max(length, 0);
}

void QtSerialLink::setInputMode(int mode)
{
    m_inputMode = mode;
}

void QtSerialLink::setRThreshold(int threshold)
{
    const CallScope scope(*this);
    m_rThreshold = std::max(threshold, 0);
    if (m_rThreshold == 0)
        m_earlyReply = {};
    updateWakeCount();
    notifyIfThresholdReached();
}

void QtSerialLink::setSThreshold(int threshold)
{
    m_sThreshold = std::max(threshold, 0);
}

void QtSerialLink::Output(std::span<const std::uint8_t> bytes)
{
    const CallScope scope(*this);
    if (!PortOpen() || bytes.empty())
        return;
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    qCDebug(lcSerial, "tx %s", QByteArray(data, static_cast<qsizetype>(bytes.size())).toHex(' ').constData());
    m_port.write(bytes);
}

Bytes QtSerialLink::Input()
{
    const std::size_t count =
        m_inputLen > 0 ? std::min(m_buffer.size(), static_cast<std::size_t>(m_inputLen)) : m_buffer.size();
    const auto end = m_buffer.begin() + static_cast<std::ptrdiff_t>(count);
    Bytes bytes(m_buffer.begin(), end);
    m_buffer.erase(m_buffer.begin(), end);
    updateWakeCount();
    return bytes;
}

void QtSerialLink::setEarlyReply(EarlyReplyTest test)
{
    const CallScope scope(*this);
    m_earlyReply = std::move(test);
    updateWakeCount();
}

void QtSerialLink::setOnComm(std::function<void()> handler)
{
    m_onComm = std::move(handler);
}

bool QtSerialLink::open()
{
    if (m_port.open({PortName::Kind::Com, m_commPort, {}}, m_format).failure != OpenFailure::None)
        return false;
    m_buffer.clear();
    m_lineErrors = readLineErrorCounts(m_port.descriptor());
    updateWakeCount();
    return true;
}

void QtSerialLink::close()
{
    m_reconnecting = false;
    m_port.close();
    m_buffer.clear();
}

void QtSerialLink::receive()
{
    const QByteArray data = m_port.readAll();
    if (data.isEmpty() || !m_port.isOpen())
        return;
    qCDebug(lcSerial, "rx %s", data.toHex(' ').constData());

    std::vector<int> events = takeLineErrors();

    const std::size_t room = kInBufferSize - std::min(m_buffer.size(), kInBufferSize);
    const std::size_t taken = std::min(room, static_cast<std::size_t>(data.size()));
    m_buffer.insert(m_buffer.end(), data.cbegin(), data.cbegin() + static_cast<qsizetype>(taken));
    if (taken < static_cast<std::size_t>(data.size()) && std::ranges::find(events, kCommEventRxOver) == events.end())
        events.push_back(kCommEventRxOver);

    // Each handler may close the port; what it leaves undelivered then no
    // longer applies.
    for (const int event : events) {
        if (!PortOpen())
            return;
        notify(event);
    }
    if (earlyReplyIn())
        notify(kCommEventReceive);
    else
        notifyIfThresholdReached();
    updateWakeCount();
}

std::vector<int> QtSerialLink::takeLineErrors()
{
    if (!m_lineErrors)
        return {};
    const auto counts = readLineErrorCounts(m_port.descriptor());
    std::vector<int> events;
    if (counts)
        events = lineErrorEvents(*m_lineErrors, *counts);
    m_lineErrors = counts;
    return events;
}

void QtSerialLink::reportLineErrors()
{
    for (const int event : takeLineErrors())
        notify(event);
}

void QtSerialLink::updateWakeCount()
{
    // Once the threshold is met every further byte must wake the link, so
    // that it notifies again; disarmed, every byte is taken as it comes. An
    // early reply is looked for first once it can be complete.
    auto threshold = static_cast<std::size_t>(m_rThreshold);
    if (m_earlyReply && m_buffer.size() < kShortestEarlyReply)
        threshold = std::min(threshold, kShortestEarlyReply);
    const std::size_t missing = threshold > m_buffer.size() ? threshold - m_buffer.size() : 1;
    const std::size_t wakeCount = std::min<std::size_t>(missing, 255);
    m_port.setWakeCount(static_cast<int>(wakeCount));
    // Once a reply has begun its bytes come no faster than the line carries
    // them: the last of those still missing cannot be in before wakeCount - 1
    // more characters (the next may be arriving now), so the link sleeps
    // through them instead of the driver waking it at every byte.
    if (wakeCount > 1 && !m_buffer.empty())
        m_port.holdReading(std::chrono::floor<std::chrono::milliseconds>(
            static_cast<long>(wakeCount - 1) * CharacterTime(m_format)));
}

void QtSerialLink::notify(int event)
{
    if (m_callDepth > 0) {
        QMetaObject::invokeMethod(this, [this, event] { notify(event); }, Qt::QueuedConnection);
        return;
    }
    m_event = event;
    if (m_onComm)
        m_onComm();
}

bool QtSerialLink::earlyReplyIn() const
{
    return PortOpen() && m_earlyReply && m_buffer.size() < static_cast<std::size_t>(m_rThreshold) &&
           m_earlyReply(m_buffer);
}

void QtSerialLink::notifyIfThresholdReached()
{
    if (!PortOpen() || m_rThreshold <= 0 || m_buffer.size() < static_cast<std::size_t>(m_rThreshold))
        return;
    if (m_callDepth > 0) {
        if (!m_thresholdCheckQueued) {
            m_thresholdCheckQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_thresholdCheckQueued = false;
                    notifyIfThresholdReached();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    notify(kCommEventReceive);
}

}  // namespace rv

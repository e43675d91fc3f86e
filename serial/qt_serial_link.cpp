#include "serial/qt_serial_link.h"

#include "serial/com_port_names.h"
#include "serial/system_ports.h"

#include <QLoggingCategory>

#include <algorithm>
#include <vector>

#ifdef __linux__
#include <termios.h>
#endif

// Hex traces of the wire, off by default:
// QT_LOGGING_RULES="rv7316e.serial.debug=true" rv7316e-tool
Q_LOGGING_CATEGORY(lcSerial, "rv7316e.serial", QtInfoMsg)

namespace rv {
namespace {

std::intptr_t descriptorOf(const QSerialPort& port)
{
#ifdef Q_OS_WIN32
    return reinterpret_cast<std::intptr_t>(port.handle());
#else
    return port.handle();
#endif
}

#ifdef __linux__
// The most bytes a terminal can be told to wait for (VMIN is one byte).
constexpr std::size_t kMaxWakeCount = 255;

// A terminal in raw mode with VTIME 0 reports readable to poll() only once
// VMIN bytes are queued, so the event loop wakes once per reply instead of
// once per byte. A non-blocking read still returns whatever is queued.
bool setWakeCount(std::intptr_t descriptor, int count)
{
    termios tio{};
    if (tcgetattr(static_cast<int>(descriptor), &tio) != 0)
        return false;
    tio.c_cc[VMIN] = static_cast<cc_t>(count);
    return tcsetattr(static_cast<int>(descriptor), TCSANOW, &tio) == 0;
}
#endif

QSerialPort::Parity toQt(Parity parity)
{
    switch (parity) {
    case Parity::None: return QSerialPort::NoParity;
    case Parity::Even: return QSerialPort::EvenParity;
    case Parity::Odd: return QSerialPort::OddParity;
    case Parity::Mark: return QSerialPort::MarkParity;
    case Parity::Space: return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toQt(StopBits stopBits)
{
    switch (stopBits) {
    case StopBits::One: return QSerialPort::OneStop;
    case StopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case StopBits::Two: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

}  // namespace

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
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialLink::receive);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialLink::handleError);
}

QtSerialLink::~QtSerialLink()
{
    // The port closes as a member after this body; nothing it says then may
    // reach a half-destroyed link.
    disconnect(&m_port, nullptr, this, nullptr);
}

void QtSerialLink::setCommPort(int port)
{
    m_commPort = port;
}

bool QtSerialLink::setSettings(std::string_view settings)
{
    const CallScope scope(*this);
    const auto format = parseLineSettings(settings);
    if (!format)
        return false;
    // QSerialPort's setters change only their own fields of the terminal
    // settings, so the wake-up count stays.
    if (PortOpen() && !applyFormat(*format)) {
        applyFormat(m_format);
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
    close();
    return this->open();
}

bool QtSerialLink::PortOpen() const
{
    return m_port.isOpen() && !m_lost;
}

void QtSerialLink::setInBufferCount(int count)
{
    const CallScope scope(*this);
    // Only 0 has a meaning: the console never sets another count.
    if (count != 0)
        return;
    // Bytes below the wake-up count are still in the driver, unread: the
    // line errors that came with them are reported before they go.
    if (m_port.isOpen() && !m_lost)
        reportLineErrors();
    m_buffer.clear();
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Input);
    updateWakeCount();
}

void QtSerialLink::setOutBufferCount(int count)
{
    const CallScope scope(*this);
    if (count == 0 && m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

int QtSerialLink::OutBufferCount() const
{
    return m_port.isOpen() ? static_cast<int>(m_port.bytesToWrite()) : 0;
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
    m_port.write(data, static_cast<qint64>(bytes.size()));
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
    auto device = comPortOverride(m_commPort, processEnvironment);
    if (!device)
        device = resolveComPort(m_commPort, listSystemPorts(), processEnvironment, systemPortNaming());
    if (!device)
        return false;
    m_port.setPortName(QString::fromStdString(*device));
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!applyFormat(m_format) || !m_port.open(QIODevice::ReadWrite))
        return false;
    m_buffer.clear();
    m_lineErrors = readLineErrorCounts(descriptorOf(m_port));
    ++m_session;
    // Opening sets VMIN 0.
    updateWakeCount(true);
    return true;
}

void QtSerialLink::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_buffer.clear();
    m_lost = false;
    ++m_session;
}

bool QtSerialLink::applyFormat(const LineFormat& format)
{
    // On a closed port these only record the values; QSerialPort applies them
    // when it opens.
    bool applied = m_port.setBaudRate(format.baudRate);
    applied = m_port.setDataBits(static_cast<QSerialPort::DataBits>(format.dataBits)) && applied;
    applied = m_port.setParity(toQt(format.parity)) && applied;
    applied = m_port.setStopBits(toQt(format.stopBits)) && applied;
    return applied;
}

void QtSerialLink::receive()
{
    const QByteArray data = m_port.readAll();
    if (data.isEmpty() || m_lost)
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
    const auto counts = readLineErrorCounts(descriptorOf(m_port));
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

void QtSerialLink::updateWakeCount(bool termiosReset)
{
#ifdef __linux__
    if (termiosReset)
        m_wakeCount = 0;
    if (!m_port.isOpen() || m_lost)
        return;
    // Once the threshold is met every further byte must wake the link, so
    // that it notifies again; disarmed, every byte is taken as it comes. An
    // early reply is looked for first once it can be complete.
    auto threshold = static_cast<std::size_t>(m_rThreshold);
    if (m_earlyReply && m_buffer.size() < kShortestEarlyReply)
        threshold = std::min(threshold, kShortestEarlyReply);
    const std::size_t missing = threshold > m_buffer.size() ? threshold - m_buffer.size() : 1;
    const int wanted = static_cast<int>(std::min(missing, kMaxWakeCount));
    if (wanted != m_wakeCount && setWakeCount(descriptorOf(m_port), wanted))
        m_wakeCount = wanted;
#else
    static_cast<void>(termiosReset);
#endif
}

void QtSerialLink::handleError(QSerialPort::SerialPortError error)
{
    // Errors while opening are reported by open() itself, and once the device
    // is known to be gone the repeats carry no news.
    if (!m_port.isOpen() || m_lost)
        return;
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
        loseDevice();
        break;
    default:
        break;
    }
}

void QtSerialLink::loseDevice()
{
    // From here the link reads as closed. The port itself is closed from the
    // event loop: it may not be torn down inside its own error report.
    m_lost = true;
    const int session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (session != m_session || !m_lost)
                return;
            close();
            notify(kCommEventDeviceLost);
        },
        Qt::QueuedConnection);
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

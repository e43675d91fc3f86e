#include "transport/serial_port_backend.h"

#include "serial/line_settings.h"

#include <QFileInfo>

#include <filesystem>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <termios.h>
#endif

namespace rv {
namespace {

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

// The one lost-device policy: these errors on an open port mean the device
// is gone (a pseudo-terminal whose far end closed reports a read error, an
// unplugged adapter a resource error, a write to it a write error).
bool meansDeviceGone(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
        return true;
    default:
        return false;
    }
}

// Why the device is gone, in words: Qt gives the system's text, which is
// "Unknown error" when the system set none (a pseudo-terminal whose far end
// closed), so the kind of error names it then.
QString goneReason(QSerialPort::SerialPortError error, const QString& systemText)
{
    if (!systemText.isEmpty() && systemText != QLatin1String("Unknown error"))
        return systemText;
    switch (error) {
    case QSerialPort::ReadError:
        return QStringLiteral("reading from it failed: its far end closed or the adapter was removed");
    case QSerialPort::WriteError:
        return QStringLiteral("writing to it failed");
    case QSerialPort::PermissionError:
        return QStringLiteral("access to it was taken away");
    default:
        return QStringLiteral("the device was removed or stopped answering");
    }
}

OpenFailure classifyOpenFailure(QSerialPort::SerialPortError error, const QString& path)
{
    const QFileInfo file(path);
    if (error == QSerialPort::DeviceNotFoundError || !file.exists())
        return OpenFailure::Missing;
    if (error == QSerialPort::PermissionError && !(file.isReadable() && file.isWritable()))
        return OpenFailure::NoPermission;
    // Qt reports a port held by another program (its lock file, an
    // exclusive terminal) as a permission error too.
    if (error == QSerialPort::PermissionError)
        return OpenFailure::Busy;
    return OpenFailure::Other;
}

// The name the port is opened by. QSerialPort keys its lock file on that
// name, so a symlink is followed to the device first: two names of one port
// then meet at one lock, and the second opener finds it busy. A name that
// leads nowhere stays as given, for open to report.
QString lockedName(const std::string& device)
{
#ifdef Q_OS_UNIX
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(device, error);
    if (!error)
        return QString::fromStdString(real.string());
#endif
    return QString::fromStdString(device);
}

}  // namespace

SerialPortBackend::SerialPortBackend()
{
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_holdTimer, &QTimer::timeout, this, &SerialPortBackend::endHold);
    connect(&m_port, &QSerialPort::readyRead, this, [this] { announceArrival(); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPortBackend::handleError);
}

SerialPortBackend::~SerialPortBackend()
{
    // The port closes as a member after this body; nothing it says then may
    // reach a half-destroyed backend.
    disconnect(&m_port, nullptr, this, nullptr);
}

PortOpenResult SerialPortBackend::open(const std::string& device, const LineFormat& format)
{
    const QString path = QString::fromStdString(device);
    m_port.setPortName(lockedName(device));
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // On a closed port the setters only record the values; open applies them.
    if (!setFormat(format) || !m_port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port.error();
        const std::string detail = m_port.errorString().toStdString();
        m_port.clearError();
        const OpenFailure failure = classifyOpenFailure(error, path);
        return {failure, device, failure == OpenFailure::Other ? detail : std::string()};
    }
    readTerminalSettings();
    const auto fd = static_cast<qintptr>(descriptor());
    for (QSocketNotifier* notifier : m_port.findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == fd)
            m_readNotifier = notifier;
    }
    return {OpenFailure::None, device, {}};
}

void SerialPortBackend::close()
{
    endHold();
    if (m_port.isOpen())
        m_port.close();
}

bool SerialPortBackend::setFormat(const LineFormat& format)
{
    // QSerialPort's setters change only their own fields of the terminal
    // settings, so the wake-up count stays.
    bool applied = m_port.setBaudRate(format.baudRate);
    applied = m_port.setDataBits(static_cast<QSerialPort::DataBits>(format.dataBits)) && applied;
    applied = m_port.setParity(toQt(format.parity)) && applied;
    applied = m_port.setStopBits(toQt(format.stopBits)) && applied;
    if (m_port.isOpen())
        readTerminalSettings();
    return applied;
}

void SerialPortBackend::readTerminalSettings()
{
#ifdef __linux__
    auto settings = std::make_unique<termios>();
    if (tcgetattr(static_cast<int>(descriptor()), settings.get()) == 0)
        m_terminal = std::move(settings);
    else
        m_terminal.reset();
#endif
}

void SerialPortBackend::write(std::span<const std::uint8_t> bytes)
{
#ifdef Q_OS_UNIX
    // Straight into the driver when Qt holds nothing queued: a request of a
    // few bytes fits at once, and the event loop is spared the two passes
    // QSerialPort's own write takes. What the driver does not take, and any
    // error, goes the Qt way (its errors feed the loss policy).
    if (m_port.bytesToWrite() == 0) {
        const ssize_t written = ::write(static_cast<int>(descriptor()), bytes.data(), bytes.size());
        if (written > 0)
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        if (bytes.empty())
            return;
    }
#endif
    m_port.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    m_port.flush();
}

qint64 SerialPortBackend::bytesToWrite() const
{
    return m_port.isOpen() ? m_port.bytesToWrite() : 0;
}

QByteArray SerialPortBackend::readAll()
{
    return m_port.readAll();
}

std::size_t SerialPortBackend::waitingInDriver() const
{
#ifdef Q_OS_UNIX
    int count = 0;
    if (isOpen() && ::ioctl(static_cast<int>(descriptor()), FIONREAD, &count) == 0 && count > 0)
        return static_cast<std::size_t>(count);
#endif
    return 0;
}

void SerialPortBackend::discardInput()
{
    endHold();
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Input);
}

void SerialPortBackend::discardOutput()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
}

void SerialPortBackend::setWakeCount(int count)
{
#ifdef __linux__
    // VMIN is one byte. A terminal in raw mode with VTIME 0 reports readable
    // to poll() only once VMIN bytes are queued, so the event loop wakes once
    // per reply instead of once per byte; a non-blocking read still returns
    // whatever is queued.
    endHold();
    if (!isOpen() || count == m_wakeCount || !m_terminal)
        return;
    m_terminal->c_cc[VMIN] = static_cast<cc_t>(count);
    if (tcsetattr(static_cast<int>(descriptor()), TCSANOW, m_terminal.get()) == 0)
        m_wakeCount = count;
#else
    static_cast<void>(count);
#endif
}

void SerialPortBackend::holdReading(std::chrono::milliseconds quiet)
{
#ifdef __linux__
    // Off, the notifier takes the port out of the event loop's poll(), so
    // the driver's arrivals wake nobody.
    if (!isOpen() || !m_readNotifier || quiet <= std::chrono::milliseconds(0))
        return;
    m_readNotifier->setEnabled(false);
    m_holding = true;
    m_holdTimer.start(quiet);
#else
    static_cast<void>(quiet);
#endif
}

void SerialPortBackend::endHold()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_holdTimer.stop();
    if (m_readNotifier && m_port.isOpen())
        m_readNotifier->setEnabled(true);
}

std::intptr_t SerialPortBackend::descriptor() const
{
#ifdef Q_OS_WIN32
    return reinterpret_cast<std::intptr_t>(m_port.handle());
#else
    return m_port.handle();
#endif
}

void SerialPortBackend::handleError(QSerialPort::SerialPortError error)
{
    // Errors while opening are open()'s to report, and once the device is
    // known to be gone the repeats carry no news.
    if (!m_port.isOpen() || m_gone || !meansDeviceGone(error))
        return;
    m_gone = true;
    emit gone(goneReason(error, m_port.errorString()));
}

}  // namespace rv

/*
 * Carries one request and its reply at a time over a serial port: Qt signals become calls on a
 * Transaction, and the Steps it returns become writes, timer starts and the finished() signal.
 * start(), wake() and receive() hand their Steps to apply(), which alone acts on them.
 * m_lineBusyUntil outlives the transactions, so the silence before a request is measured across
 * them. A lost device is noted in handleError() and cleaned up by endLost() on a later turn of the
 * event loop.
 */
#include "master/serial_master.h"

#include "serial/system_ports.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

// The info threshold keeps the rx and tx traces off until a logging rule enables debug for this
// category.
Q_LOGGING_CATEGORY(lcMaster, "rv7316e.master", QtInfoMsg)

namespace rv::master {

namespace {

QByteArray hexOf(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex(' ');
}

PortOpening failedOpening(OpenFailure failure, const QString& device, const QString& why)
{
    return {failure, device, device + QStringLiteral(": ") + why};
}

}  // namespace

SerialMaster::SerialMaster(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    // The waits can be as short as 3.5 characters, about 3.65 ms at 9600 baud, so the timer asks
    // for millisecond accuracy.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SerialMaster::wake);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialMaster::receive);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialMaster::handleError);
}

SerialMaster::~SerialMaster()
{
    // The port closes as a member after this body; nothing it says then may
    // reach a half-destroyed master.
    disconnect(&m_port, nullptr, this, nullptr);
}

PortOpening SerialMaster::open(const QString& name)
{
    // This also drops a transaction in flight, without a finished() signal.
    close();
    const std::optional<std::string> device = portDevice(name.toStdString());
    if (!device) {
        const std::optional<int> number = comPortNumber(name.toStdString());
        return failedOpening(OpenFailure::Missing, name,
                             QStringLiteral("missing: no serial port here is numbered %1 (RV7316E_COM%2 can name one)")
                                 .arg(name)
                                 .arg(number.value_or(0)));
    }
    const QString path = QString::fromStdString(*device);
    m_port.setPortName(path);
    m_port.setBaudRate(9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        // The error and its text are taken before clearError() resets them; the checks below work
        // on these copies.
        const QSerialPort::SerialPortError error = m_port.error();
        const QString detail = m_port.errorString();
        m_port.clearError();
        const QFileInfo file(path);
        // The order of the checks matters: a missing file also fails the read and write test
        // below, so it has to be ruled out before the permissions are looked at.
        if (error == QSerialPort::DeviceNotFoundError || !file.exists())
            return failedOpening(OpenFailure::Missing, path, QStringLiteral("missing: no such device"));
        if (error == QSerialPort::PermissionError && !(file.isReadable() && file.isWritable()))
            return failedOpening(OpenFailure::NoPermission, path,
                                 QStringLiteral("no permission to open it (is the user in the dialout group?)"));
        // Qt reports a port held by another program (its lock file, an
        // exclusive terminal) as a permission error too.
        if (error == QSerialPort::PermissionError)
            return failedOpening(OpenFailure::Busy, path, QStringLiteral("busy: another program holds it"));
        return failedOpening(OpenFailure::Other, path, QStringLiteral("cannot be opened: ") + detail);
    }
    m_lost = false;
    m_lostReason.clear();
    m_device = path;
    m_port.clear(QSerialPort::Input);
    // The line counts as busy up to this moment, so the first request too waits for 3.5 characters
    // of silence.
    m_lineBusyUntil = Clock::now();
    return {OpenFailure::None, path, {}};
}

void SerialMaster::close()
{
    cancel();
    if (m_port.isOpen())
        m_port.close();
    // An endLost() still queued from the old port finds the flag cleared and returns, so it does
    // not close a port opened since.
    m_lost = false;
}

void SerialMaster::start(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
                         const TransactionSettings& settings)
{
    cancel();
    if (!isOpen()) {
        // After a loss the stored reason is given, as it stays set until a port is opened
        // successfully.
        const QString reason = m_lostReason.isEmpty() ? QStringLiteral("the port is not open") : m_lostReason;
        // The verdict is queued so that finished() never fires inside start(); the reason is
        // captured by value because the lambda runs after this call has returned.
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
                Verdict verdict;
                verdict.outcome = Outcome::PortLost;
                verdict.reason = reason.toStdString();
                emit finished(verdict);
            },
            Qt::QueuedConnection);
        return;
    }
    // What came since the last transaction answers nothing: it goes, from
    // the driver too, and only keeps the line busy.
    const Clock::time_point now = Clock::now();
    if (!m_port.readAll().isEmpty())
        m_lineBusyUntil = now;
    m_port.clear(QSerialPort::Input);
    m_transaction.emplace(request, awaited, settings, m_lineBusyUntil);
    apply(m_transaction->start(now));
}

void SerialMaster::cancel()
{
    if (!m_transaction)
        return;
    // The transaction may have just written a request that is still leaving the port, so its busy
    // time can lie in the future and has to be kept for the next one.
    m_lineBusyUntil = std::max(m_lineBusyUntil, m_transaction->lineBusyUntil());
    m_transaction.reset();
    m_timer.stop();
}

// Blocks the caller but keeps events running: the nested loop delivers the readyRead and timer
// signals that move the transaction on. The connection is made before start() so that no verdict
// can be missed, and is cut before the locals it captures go out of scope.
Verdict SerialMaster::run(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
                          const TransactionSettings& settings)
{
    std::optional<Verdict> result;
    QEventLoop loop;
    const auto connection = connect(this, &SerialMaster::finished, &loop, [&](const Verdict& verdict) {
        result = verdict;
        loop.quit();
    });
    start(request, awaited, settings);
    if (!result)
        loop.exec();
    disconnect(connection);
    return *result;
}

void SerialMaster::receive()
{
    const QByteArray data = m_port.readAll();
    if (data.isEmpty() || m_lost)
        return;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()));
    qCDebug(lcMaster, "rx %s", hexOf(bytes).constData());
    const Clock::time_point now = Clock::now();
    // Bytes that arrive with no transaction are dropped; their arrival time alone is kept, to
    // delay the next request.
    if (!m_transaction) {
        m_lineBusyUntil = now;
        return;
    }
    apply(m_transaction->received(bytes, now));
}

void SerialMaster::wake()
{
    if (m_transaction)
        apply(m_transaction->wake(Clock::now()));
}

void SerialMaster::apply(Transaction::Step step)
{
    if (!step.send.empty()) {
        qCDebug(lcMaster, "tx %s", hexOf(step.send).constData());
        m_port.write(reinterpret_cast<const char*>(step.send.data()), static_cast<qint64>(step.send.size()));
    }
    if (step.verdict) {
        m_lineBusyUntil = m_transaction->lineBusyUntil();
        // The transaction is cleared and the timer stopped before the signal, because a slot may
        // call start() at once. For the same reason nothing after the emit touches the state: it
        // may already belong to the next transaction.
        m_transaction.reset();
        m_timer.stop();
        emit finished(*step.verdict);
        return;
    }
    if (step.wakeAt) {
        // Rounded up so that the timer does not fire before the moment asked for: 3.65 ms becomes
        // 4 ms. A moment already past becomes 0, which fires on the next turn of the event loop.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*step.wakeAt - Clock::now());
        m_timer.start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
    }
}

void SerialMaster::handleError(QSerialPort::SerialPortError error)
{
    // Errors while opening are open()'s to report, and once the device is
    // known to be gone the repeats carry no news.
    if (!m_port.isOpen() || m_lost)
        return;
    // The errors listed are taken to mean that the device is gone; others, such as a timeout,
    // leave the port in use.
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
        break;
    default:
        return;
    }
    // Set at once, ahead of the queued endLost(), so that isOpen() turns false and repeated errors
    // are ignored in between. The reason is built now, while the port still holds the text of this
    // error.
    m_lost = true;
    m_lostReason = m_device + QStringLiteral(" went away (") + m_port.errorString() + QStringLiteral(")");
    // The port may not be torn down inside its own error report.
    QMetaObject::invokeMethod(this, &SerialMaster::endLost, Qt::QueuedConnection);
}

void SerialMaster::endLost()
{
    if (!m_lost)
        return;
    m_timer.stop();
    if (m_port.isOpen())
        m_port.close();
    // The transaction may have ended or been cancelled between the error and this call; then the
    // port is closed and no verdict is sent.
    if (!m_transaction)
        return;
    m_transaction.reset();
    Verdict verdict;
    verdict.outcome = Outcome::PortLost;
    verdict.reason = m_lostReason.toStdString();
    emit finished(verdict);
}

}  // namespace rv::master

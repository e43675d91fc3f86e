#include "master/modbus_master.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QTimerEvent>

#include <algorithm>
#include <utility>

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

// How soon the timer looks again when bytes still waited in the driver: they
// are being handed over by the event loop, which happens at once.
constexpr std::chrono::milliseconds kHandOver{5};

}  // namespace

ModbusMaster::ModbusMaster(QObject* parent, PortBackendFactory factory)
    : QObject(parent), m_port(nullptr, std::move(factory))
{
    // The reply's arrival by a direct call: the master is its one listener.
    m_port.setReader(this);
    connect(&m_port, &PortSession::lost, this, &ModbusMaster::endLost);
    connect(&m_port, &PortSession::connected, this, &ModbusMaster::startWhenConnected);
}

ModbusMaster::~ModbusMaster()
{
    // The session closes as a member after this body; nothing it says then
    // may reach a half-destroyed master.
    m_port.setReader(nullptr);
    disconnect(&m_port, nullptr, this, nullptr);
}

PortOpening ModbusMaster::open(const QString& name)
{
    close();
    const PortName parsed = parsePortName(name.toStdString(), ComRange::Any);
    if (parsed.kind == PortName::Kind::Invalid && !parsed.problem.empty())
        return failedOpening(OpenFailure::BadAddress, name,
                             QStringLiteral("not a gateway address: ") + QString::fromStdString(parsed.problem));
    const PortOpenResult result = m_port.open(parsed, LineFormat{});
    const QString path = QString::fromStdString(result.device);
    switch (result.failure) {
    case OpenFailure::None:
        break;
    case OpenFailure::BadAddress:
        return failedOpening(OpenFailure::BadAddress, path,
                             QStringLiteral("not a gateway address: ") + QString::fromStdString(result.detail));
    case OpenFailure::Missing:
        if (result.device.empty() && parsed.kind == PortName::Kind::Com)
            return failedOpening(
                OpenFailure::Missing, name,
                QStringLiteral("missing: no serial port here is numbered %1 (RV7316E_COM%2 can name one)")
                    .arg(name)
                    .arg(parsed.number));
        if (result.device.empty())
            return failedOpening(OpenFailure::Missing, name, QStringLiteral("missing: not a port name"));
        return failedOpening(OpenFailure::Missing, path, QStringLiteral("missing: no such device"));
    case OpenFailure::NoPermission:
        return failedOpening(OpenFailure::NoPermission, path,
                             QStringLiteral("no permission to open it (is the user in the dialout group?)"));
    case OpenFailure::Busy:
        return failedOpening(OpenFailure::Busy, path, QStringLiteral("busy: another program holds it"));
    case OpenFailure::Unreachable:  // the connection settles later, never here
    case OpenFailure::Other:
        return failedOpening(result.failure, path,
                             QStringLiteral("cannot be opened: ") + QString::fromStdString(result.detail));
    }
    m_port.discardInput();
    m_lineBusyUntil = Clock::now();
    m_connectionPending = m_port.connecting();
    return {OpenFailure::None, path, {}};
}

void ModbusMaster::close()
{
    cancel();
    m_port.close();
}

void ModbusMaster::startWhenConnected()
{
    m_connectionPending = false;
    emit connectionSettled({OpenFailure::None, device(), {}});
    if (!m_transaction || !m_awaitingConnection)
        return;
    m_awaitingConnection = false;
    apply(m_transaction->start(Clock::now()));
}

QString ModbusMaster::lostReason() const
{
    if (m_port.lostError().empty())
        return QStringLiteral("the port is not open");
    // A connection ends; a device goes away.
    if (m_port.connectsInBackground())
        return device() + QStringLiteral(": ") + QString::fromStdString(m_port.lostError());
    return device() + QStringLiteral(" went away (") + QString::fromStdString(m_port.lostError()) +
           QStringLiteral(")");
}

void ModbusMaster::start(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
                         const TransactionSettings& settings)
{
    cancel();
    if (!isOpen()) {
        const QString reason = lostReason();
        QMetaObject::invokeMethod(
            this,
            [this, reason] {
                Verdict verdict;
                verdict.outcome = Outcome::PortLost;
                verdict.reason = reason.toStdString();
                announce(verdict);
            },
            Qt::QueuedConnection);
        return;
    }
    // What came since the last transaction answers nothing: it goes, from
    // the driver too, and only keeps the line busy.
    const Clock::time_point now = Clock::now();
    const std::span<const std::uint8_t> stale = m_port.take();
    if (!stale.empty())
        trace(WireDirection::Received, stale);
    if (!stale.empty() || m_port.waitingInDriver() > 0)
        m_lineBusyUntil = now;
    m_port.discardInput();
    m_transaction.emplace(request, awaited, settings, m_lineBusyUntil);
    m_replyLength = awaited.length;
    m_byteGap = settings.byteGap;
    m_characterTime = settings.characterTime;
    m_awaitingConnection = m_port.connecting();
    if (m_awaitingConnection)
        return;
    apply(m_transaction->start(now));
}

void ModbusMaster::cancel()
{
    if (!m_transaction)
        return;
    m_lineBusyUntil = std::max(m_lineBusyUntil, m_transaction->lineBusyUntil());
    m_awaitingConnection = false;
    m_transaction.reset();
    m_timer.stop();
}

void ModbusMaster::lastAttempt()
{
    if (!m_transaction)
        return;
    Transaction::Step step = m_transaction->lastAttempt();
    if (!step.verdict)
        return;
    // Nothing was on the wire: the verdict comes from the event loop, as
    // every verdict does, never from inside this call.
    m_lineBusyUntil = std::max(m_lineBusyUntil, m_transaction->lineBusyUntil());
    m_awaitingConnection = false;
    m_transaction.reset();
    m_timer.stop();
    QMetaObject::invokeMethod(
        this, [this, verdict = std::move(*step.verdict)] { announce(verdict); }, Qt::QueuedConnection);
}

void ModbusMaster::receive()
{
    const std::span<const std::uint8_t> bytes = m_port.take();
    if (bytes.empty() || !m_port.isOpen())
        return;
    qCDebug(lcMaster, "rx %s", hexOf(bytes).constData());
    trace(WireDirection::Received, bytes);
    const Clock::time_point now = Clock::now();
    if (!m_transaction) {
        m_lineBusyUntil = now;
        return;
    }
    apply(m_transaction->received(bytes, now));
}

void ModbusMaster::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    wake();
}

void ModbusMaster::wake()
{
    if (!m_transaction)
        return;
    // Bytes short of the wake count still wait in the driver: they are
    // handed over first (a wake count of 1 makes the event loop read them),
    // and the transaction hears of them before it judges the attempt. A
    // call before the transaction's own time only arms the timer again.
    if (m_port.waitingInDriver() > 0) {
        m_port.setWakeCount(1);
        m_timer.start(static_cast<int>(kHandOver.count()), Qt::PreciseTimer, this);
        return;
    }
    apply(m_transaction->wake(Clock::now()));
}

void ModbusMaster::apply(Transaction::Step step)
{
    if (!step.send.empty()) {
        qCDebug(lcMaster, "tx %s", hexOf(step.send).constData());
        trace(WireDirection::Sent, step.send);
        m_port.write(step.send);
    }
    if (step.verdict) {
        m_lineBusyUntil = m_transaction->lineBusyUntil();
        m_transaction.reset();
        m_timer.stop();
        announce(*step.verdict);
        return;
    }
    // Bytes short of the wake count wake nobody: the driver looks for them
    // at least once a byte gap, or a reply that stops short would end only
    // at the timeout.
    const int wakeCount = updateWakeCount();
    if (!step.wakeAt)
        return;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*step.wakeAt - Clock::now());
    if (wakeCount > 1)
        wait = std::min(wait, m_byteGap);
    wait = std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0));
    m_timer.start(static_cast<int>(wait.count()), Qt::PreciseTimer, this);
    // Once the reply has begun its bytes come no faster than the line
    // carries them: the last of the wakeCount still missing cannot be there
    // before wakeCount - 1 more characters (the next may be arriving now), so
    // the master sleeps through them instead of being woken at every one.
    if (wakeCount > 1 && m_transaction->receivedCount() > 0)
        m_port.holdReading(std::min(wait, std::chrono::floor<std::chrono::milliseconds>((wakeCount - 1) * m_characterTime)));
}

int ModbusMaster::updateWakeCount()
{
    // A reply can be complete first at the 5 bytes of an exception reply,
    // then at the awaited length; past that (noise came before the frame)
    // any byte may complete it. Waiting to send, every byte keeps the line
    // busy and must be seen.
    std::size_t wanted = 1;
    if (m_transaction->awaitingReply()) {
        const std::size_t have = m_transaction->receivedCount();
        const std::size_t shortest = std::min(kExceptionReplyLength, m_replyLength);
        if (have < shortest)
            wanted = shortest - have;
        else if (have < m_replyLength)
            wanted = m_replyLength - have;
    }
    const int count = static_cast<int>(std::min<std::size_t>(wanted, 255));
    m_port.setWakeCount(count);
    return count;
}

void ModbusMaster::trace(WireDirection direction, std::span<const std::uint8_t> bytes)
{
    if (!m_tracing)
        return;
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::chrono::minutes offset(QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc() / 60);
    emit traced(QString::fromStdString(WireTraceLine(direction, bytes, now, offset)));
}

void ModbusMaster::endLost()
{
    m_timer.stop();
    if (std::exchange(m_connectionPending, false))
        emit connectionSettled({OpenFailure::Unreachable, device(), lostReason()});
    m_awaitingConnection = false;
    if (!m_transaction)
        return;
    m_transaction.reset();
    Verdict verdict;
    verdict.outcome = Outcome::PortLost;
    verdict.reason = lostReason().toStdString();
    announce(verdict);
}

void ModbusMaster::announce(const Verdict& verdict)
{
    emit finished(verdict);
    if (m_listener)
        m_listener->transactionFinished(verdict);
}

}  // namespace rv::master

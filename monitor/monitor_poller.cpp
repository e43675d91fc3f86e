/*
 * Runs the polling rounds as a chain of events: a timer starts a round, each finished transaction
 * starts the next sensor's, and the last one sets the timer for the next round. The same timer
 * paces the attempts to open a port that is away. A receiver of the signals may call stop(), which
 * is why m_running is read again after several of them.
 */
#include "monitor/monitor_poller.h"

#include "framing/request_frames.h"
#include "reply/reply_frame.h"

#include <QDateTime>

#include <algorithm>

namespace rv {

namespace {

constexpr std::uint8_t kReadHoldingRegisters = 3;
constexpr std::uint8_t kRegisterCount = 8;

std::chrono::minutes localUtcOffset()
{
    // Qt gives seconds: UTC+8 is 28800, which makes 480 minutes. It is asked for each record, so a
    // change to daylight saving time during a run is followed.
    return std::chrono::minutes(QDateTime::currentDateTime().offsetFromUtc() / 60);
}

QString openFailureText(const master::PortOpening& opening)
{
    switch (opening.failure) {
    case master::OpenFailure::Missing:
        return QStringLiteral("找不到设备");
    case master::OpenFailure::Busy:
        return QStringLiteral("被其他程序占用");
    case master::OpenFailure::NoPermission:
        return QStringLiteral("没有访问权限（用户是否在 dialout 组中？）");
    case master::OpenFailure::Other:
    case master::OpenFailure::None:
        break;
    }
    return QStringLiteral("无法打开");
}

}  // namespace

MonitorPoller::MonitorPoller(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MonitorPoller::beginRound);
    connect(&m_master, &master::SerialMaster::finished, this, &MonitorPoller::finishPoll);
}

void MonitorPoller::start(const QString& port, std::vector<std::uint8_t> addresses, int intervalMs,
                          const master::TransactionSettings& settings)
{
    stop();
    m_port = port;
    m_addresses = std::move(addresses);
    m_interval = std::chrono::milliseconds(intervalMs);
    m_settings = settings;
    m_running = true;
    // Taken as available, so that a failing first open is reported and a successful one is not
    // announced as a restoration.
    m_portAvailable = true;
    m_nextRound = std::chrono::steady_clock::now();
    beginRound();
}

void MonitorPoller::stop()
{
    m_running = false;
    m_timer.stop();
    m_master.close();
}

bool MonitorPoller::openPort()
{
    const master::PortOpening opening = m_master.open(m_port);
    m_device = opening.device;
    if (opening.failure == master::OpenFailure::None)
        return true;
    waitForPort(QStringLiteral("串口 %1（%2）%3").arg(m_port, opening.device, openFailureText(opening)));
    return false;
}

void MonitorPoller::waitForPort(const QString& reason)
{
    if (m_portAvailable) {
        m_portAvailable = false;
        emit portUnavailable(reason);
    }
    // An interval of 200 ms waits 1000 ms here, one of 5000 ms waits 5000. beginRound then tries
    // the port again.
    m_timer.start(std::max(std::chrono::milliseconds(kReopenMs), m_interval));
}

void MonitorPoller::beginRound()
{
    if (!m_running)
        return;
    if (!m_master.isOpen()) {
        if (!openPort())
            return;
        if (!m_portAvailable) {
            m_portAvailable = true;
            m_nextRound = std::chrono::steady_clock::now();
            emit portRestored();
        }
    }
    // The beat advances from its planned time, not from the moment the timer fired, so small
    // delays do not add up.
    m_nextRound += m_interval;
    m_next = 0;
    pollNext();
}

void MonitorPoller::pollNext()
{
    // Needs at least one address: m_next is used as an index unchecked.
    const std::uint8_t address = m_addresses[m_next];
    const RequestFrame frame = BuildStandardRead(address, kReadHoldingRegisters, 0, kRegisterCount);
    m_master.start(frame.bytes(), AwaitRegisterRead(address, kReadHoldingRegisters, kRegisterCount), m_settings);
}

void MonitorPoller::finishPoll(const master::Verdict& verdict)
{
    if (!m_running)
        return;
    // m_next still names the sensor just polled; it moves on only after the record is out.
    record(m_addresses[m_next], verdict);
    if (!m_running)
        return;  // stopped by a receiver of the record
    if (verdict.outcome == master::Outcome::PortLost) {
        // The round's other sensors were not polled: their lines break too.
        for (std::size_t i = m_next + 1; i < m_addresses.size(); ++i)
            record(m_addresses[i], verdict);
        if (!m_running)
            return;
        emit roundFinished();
        if (m_running)
            waitForPort(QStringLiteral("串口 %1（%2）已断开").arg(m_port, m_device));
        return;
    }
    if (++m_next < m_addresses.size()) {
        pollNext();
        return;
    }
    emit roundFinished();
    if (m_running)
        endRound();
}

void MonitorPoller::endRound()
{
    const auto now = std::chrono::steady_clock::now();
    // A round longer than the interval: the next starts now, on a new beat.
    if (m_nextRound < now)
        m_nextRound = now;
    // With an interval of 1000 ms, a round of 300 ms leaves 700 to wait and one of 1400 leaves 0.
    // Rounding up keeps the timer from being set short of the beat.
    m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(m_nextRound - now));
}

void MonitorPoller::record(std::uint8_t address, const master::Verdict& verdict)
{
    emit polled(master::MakePollRecord(std::chrono::system_clock::now(), localUtcOffset(), address, verdict));
}

}  // namespace rv

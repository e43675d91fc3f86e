#include "master/poll_loop.h"

#include "framing/function_codes.h"
#include "master/register_readings.h"
#include "reply/read_request.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QTimerEvent>

#include <algorithm>
#include <utility>

namespace rv::master {

namespace {

using std::chrono::steady_clock;

// The request of one poll and the reply it awaits: registers 0-7 of one
// sensor. The one place that says what a poll reads; the map's eight
// registers are always a count one read carries.
ReadRequest pollRequest(std::uint8_t address)
{
    return MakeReadRequest(address, 0, kRegisterCount, kReadHoldingRegisters).value();
}


}  // namespace

PollLoop::PollLoop(ModbusMaster& master, QObject* parent) : QObject(parent), m_master(master)
{
    // Every verdict by a direct call: the loop is its listener on each poll.
    m_master.setListener(this);
    connect(&m_master, &ModbusMaster::connectionSettled, this, &PollLoop::connectionSettled);
}

PollLoop::~PollLoop()
{
    if (m_master.listener() == this)
        m_master.setListener(nullptr);
}

bool PollLoop::start(PollPlan plan)
{
    if (plan.addresses.empty() || plan.interval < std::chrono::milliseconds(1))
        return false;
    // A port the caller opened is kept; a run already going ends first.
    if (m_running)
        stop();
    m_plan = std::move(plan);
    m_requests.clear();
    for (const std::uint8_t address : m_plan.addresses)
        m_requests.push_back(pollRequest(address));
    m_statistics = {};
    m_rounds = 0;
    m_finishAfterPoll = false;
    m_lineNeverSilent = false;
    m_running = true;
    m_portHeld = m_master.isOpen();
    m_portAvailable = true;
    m_startedAt = steady_clock::now();
    m_nextRound = m_startedAt;
    beginRound();
    return true;
}

void PollLoop::stop()
{
    m_running = false;
    m_awaitingConnection = false;
    m_timer.stop();
    m_master.close();
}

void PollLoop::finishAfterPoll()
{
    if (!m_running)
        return;
    if (!m_master.busy()) {
        finish();
        return;
    }
    m_finishAfterPoll = true;
    m_master.lastAttempt();
}

void PollLoop::finish()
{
    stop();
    emit finished();
}

bool PollLoop::durationReached(steady_clock::time_point at) const
{
    return m_plan.duration && at - m_startedAt >= *m_plan.duration;
}

bool PollLoop::openPort()
{
    const PortOpening opening = m_master.open(m_plan.port);
    if (opening.failure != OpenFailure::None) {
        reportOpenFailure(opening);
        return false;
    }
    // A gateway is open once its connection is up: the round begins then.
    m_awaitingConnection = m_master.connecting();
    return !m_awaitingConnection;
}

void PollLoop::connectionSettled(const PortOpening& opening)
{
    if (!std::exchange(m_awaitingConnection, false) || !m_running)
        return;
    if (opening.failure == OpenFailure::None) {
        beginRound();
        return;
    }
    m_master.close();
    reportOpenFailure(opening);
}

void PollLoop::reportOpenFailure(const PortOpening& opening)
{
    if (m_portAvailable) {
        m_portAvailable = false;
        emit openFailed(opening);
        if (!m_running)
            return;
    }
    waitForPort();
}

void PollLoop::waitForPort()
{
    m_portHeld = false;
    m_portAvailable = false;
    auto wait = std::max(m_plan.reopenDelay, m_plan.interval);
    // A run with a duration ends on time, with or without its port.
    if (m_plan.duration) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_startedAt + *m_plan.duration -
                                                                       steady_clock::now());
        wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    m_timer.start(static_cast<int>(wait.count()), Qt::PreciseTimer, this);
}

void PollLoop::connectNotify(const QMetaMethod& signal)
{
    // Never cleared: a disconnection is not always told, and an emission
    // too many is harmless.
    if (signal == QMetaMethod::fromSignal(&PollLoop::polled))
        m_polledHeard = true;
    else if (signal == QMetaMethod::fromSignal(&PollLoop::roundFinished))
        m_roundFinishedHeard = true;
}

void PollLoop::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    beginRound();
}

void PollLoop::beginRound()
{
    if (!m_running)
        return;
    if (durationReached(steady_clock::now())) {
        finish();
        return;
    }
    if (!m_portHeld) {
        // A gateway's connection that has just come up is the port.
        const bool connected = m_master.isOpen() && !m_master.connecting();
        if (!connected && !openPort())
            return;
        m_portHeld = true;
        if (!m_portAvailable) {
            m_portAvailable = true;
            m_nextRound = steady_clock::now();
            emit portRestored();
            if (!m_running)
                return;
        }
    }
    m_nextRound += m_plan.interval;
    m_next = 0;
    pollNext();
}

void PollLoop::pollNext()
{
    const ReadRequest& request = m_requests[m_next];
    m_master.start(request.frame.bytes(), request.reply, m_plan.transaction);
}

void PollLoop::finishPoll(const Verdict& verdict)
{
    if (!m_running)
        return;
    // Stopped before its request went out: no poll took place.
    if (verdict.hindrance == SendHindrance::Stopped) {
        finish();
        return;
    }
    m_statistics.add(verdict);
    noteLineSilence(verdict);
    if (!m_running)
        return;
    record(m_plan.addresses[m_next], verdict);
    if (!m_running)
        return;  // stopped by a receiver of the record
    if (m_finishAfterPoll) {
        finish();
        return;
    }
    if (verdict.outcome == Outcome::PortLost) {
        // The round's other sensors were not polled: their lines break too.
        for (std::size_t i = m_next + 1; i < m_plan.addresses.size(); ++i) {
            record(m_plan.addresses[i], verdict);
            if (!m_running)
                return;
        }
        endRound(true, QString::fromStdString(verdict.reason));
        return;
    }
    if (++m_next < m_plan.addresses.size()) {
        pollNext();
        return;
    }
    endRound(false, {});
}

void PollLoop::endRound(bool lost, const QString& lostReason)
{
    ++m_rounds;
    if (m_roundFinishedHeard)
        emit roundFinished();
    if (!m_running)
        return;
    if (lost) {
        emit portLost(lostReason);
        if (!m_running)
            return;
    }
    const auto now = steady_clock::now();
    // A round longer than the interval: the next starts now, on a new beat.
    if (m_nextRound < now)
        m_nextRound = now;
    if ((m_plan.rounds && m_rounds >= *m_plan.rounds) || durationReached(m_nextRound)) {
        finish();
        return;
    }
    if (lost) {
        waitForPort();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_nextRound - now);
    m_timer.start(static_cast<int>(wait.count()), Qt::PreciseTimer, this);
}

void PollLoop::noteLineSilence(const Verdict& verdict)
{
    bool neverSilent = false;
    if (verdict.hindrance == SendHindrance::LineNeverSilent)
        neverSilent = true;
    else if (verdict.hindrance != SendHindrance::None || verdict.outcome == Outcome::PortLost)
        return;  // the poll could not tell
    if (neverSilent != std::exchange(m_lineNeverSilent, neverSilent))
        emit lineSilenceChanged(neverSilent);
}

std::chrono::minutes LocalUtcOffset(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return std::chrono::minutes(QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc() / 60);
}

std::chrono::minutes PollLoop::utcOffsetAt(std::chrono::system_clock::time_point time)
{
    // The local time's offset changes only on a minute's boundary (a DST
    // change, a new zone), so it is looked up at the first record of each
    // minute: Qt reads the zone's file on every look-up.
    const auto minute = std::chrono::floor<std::chrono::minutes>(time);
    if (minute != m_offsetMinute) {
        m_utcOffset = LocalUtcOffset(time);
        m_offsetMinute = minute;
    }
    return m_utcOffset;
}

void PollLoop::record(std::uint8_t address, const Verdict& verdict)
{
    const auto now = m_plan.wallClock ? m_plan.wallClock() : std::chrono::system_clock::now();
    // One record kept from poll to poll: its registers' room stays.
    RemakePollRecord(m_record, now, utcOffsetAt(now), address, verdict);
    if (m_recordListener)
        m_recordListener->pollRecorded(m_record);
    if (m_polledHeard)
        emit polled(m_record);
}

}  // namespace rv::master

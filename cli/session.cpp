/*
 * Runs a port opening or a single request at a time and hands the result to a stored continuation.
 * read() and write() build a frame for exchange(), which starts the master; the master's verdict
 * or a stop signal then leads to end(), which calls the continuation. A non-empty m_opening or
 * m_finished marks what is in flight, so each is emptied before its continuation runs.
 */
#include "cli/session.h"

#include "framing/function_codes.h"
#include "reply/reply_decoder.h"

#include <utility>

namespace rv::cli {

int exitCodeOf(master::Outcome outcome)
{
    switch (outcome) {
    case master::Outcome::Reply:
        return kExitSuccess;
    case master::Outcome::NoReply:
        return kExitNoReply;
    case master::Outcome::Exception:
    case master::Outcome::BadReply:
        return kExitBadReply;
    case master::Outcome::PortLost:
        return kExitPort;
    }
    // Reached only by a value outside the enumerators, which counts as a bad reply.
    return kExitBadReply;
}

std::string stationText(std::uint8_t station)
{
    // The 250 is literal text and must be changed along with kCommonAddress.
    return station == kCommonAddress ? "the common address 250" : "station " + std::to_string(station);
}

Session::Session(const CliOptions& options, StopSignals& stopSignals)
    : m_options(options), m_stopSignals(stopSignals)
{
    m_master.setTracing(options.trace);
    QObject::connect(&m_master, &master::ModbusMaster::traced, &m_master,
                     [this](const QString& line) { m_console.trace(line); });
    // A gateway's connection settles within kNetworkConnectTimeout.
    QObject::connect(&m_master, &master::ModbusMaster::connectionSettled, &m_master,
                     [this](const master::PortOpening& opening) {
                         // Empty when open() finished at once or a stop has already abandoned the
                         // opening; the signal is then ignored.
                         if (m_opening)
                             std::exchange(m_opening, {})(opened(opening));
                     });
    // A stop ends a pending opening or the exchange in flight. With neither, nothing happens here,
    // and the next exchange() finds the signal through received().
    QObject::connect(&m_stopSignals, &StopSignals::arrived, &m_master, [this](int signal) {
        if (m_opening) {
            const std::function<void(bool)> done = std::exchange(m_opening, {});
            m_master.close();
            // Set before done runs, so that the continuation can already ask stoppedBy().
            m_stoppedBy = StoppedBySignal{signal, false};
            done(false);
            return;
        }
        if (!m_finished)
            return;
        m_master.cancel();
        end(std::nullopt);
    });
}

void Session::open(std::function<void(bool opened)> done)
{
    const master::PortOpening opening = m_master.open(m_options.port);
    // No failure yet, but not connected either: done is kept until connectionSettled or a stop
    // signal.
    if (opening.failure == master::OpenFailure::None && m_master.connecting()) {
        m_opening = std::move(done);
        return;
    }
    done(opened(opening));
}

bool Session::opened(const master::PortOpening& opening)
{
    if (opening.failure == master::OpenFailure::None)
        return true;
    std::string message = opening.message.toStdString();
    // With port COM1 standing for /dev/ttyUSB0, the line reads "COM1 (message)", so the name the
    // user gave still appears.
    if (opening.device != m_options.port && !opening.device.isEmpty())
        message = m_options.port.toStdString() + " (" + message + ")";
    m_console.diagnostic(message);
    return false;
}

void Session::read(std::uint8_t station, std::uint16_t start, int count, const master::TransactionSettings& settings,
                   Finished finished)
{
    // value() throws when no request can be made, so callers must pass a count that a read can
    // carry.
    const ReadRequest request = MakeReadRequest(station, start, count, kReadFunction).value();
    exchange(request.frame.bytes(), request.reply, settings, false, std::move(finished));
}

void Session::write(std::uint8_t station, std::uint16_t reg, std::uint16_t value,
                    const master::TransactionSettings& settings, Finished finished)
{
    const RequestFrame frame = BuildStationWrite(station, reg, value);
    exchange(frame.bytes(), AwaitWriteEcho(station, reg, value), settings, true, std::move(finished));
}

void Session::exchange(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
                       const master::TransactionSettings& settings, bool isWrite, Finished finished)
{
    // Stored before the stop check below, because end() returns at once without a continuation.
    m_finished = std::move(finished);
    m_writing = isWrite;
    // Heard only while an exchange is in flight: a poll run's verdicts go
    // to its loop alone, without a connection to walk at each.
    if (!m_finishedConnection)
        m_finishedConnection = QObject::connect(&m_master, &master::ModbusMaster::finished, &m_master,
                                                [this](const master::Verdict& verdict) { end(verdict); });
    if (m_stopSignals.received()) {
        end(std::nullopt);
        return;
    }
    m_master.start(request, awaited, settings);
}

void Session::end(const std::optional<master::Verdict>& verdict)
{
    // A verdict the master had queued before a stop abandoned its exchange
    // finds none in flight.
    if (!m_finished)
        return;
    // Dropped before the continuation runs, so that an exchange started there makes its own
    // connection and keeps it.
    QObject::disconnect(std::exchange(m_finishedConnection, {}));
    // Without a verdict a signal must already have been received: the dereference depends on it.
    if (!verdict)
        m_stoppedBy = StoppedBySignal{*m_stopSignals.received(), m_writing};
    // The continuation may start the next exchange.
    std::exchange(m_finished, {})(verdict);
}

int Session::fail(const std::string& what, const master::Verdict& verdict, const std::string& consequence,
                  bool pointAtScan)
{
    std::string line = what + ": " + master::VerdictText(verdict);
    if (verdict.outcome == master::Outcome::NoReply)
        line += " on " + portText();
    // The address is doubted only when the request met no send hindrance.
    if (pointAtScan && verdict.outcome == master::Outcome::NoReply && verdict.hindrance == master::SendHindrance::None)
        line += std::string("; ") + kScanHint;
    if (!consequence.empty())
        line += "; " + consequence;
    m_console.diagnostic(line);
    return exitCodeOf(verdict.outcome);
}

std::string Session::portText() const
{
    const std::string port = m_options.port.toStdString();
    const std::string device = m_master.device().toStdString();
    // The device is added only when it is known and differs from the port as given.
    return device.empty() || device == port ? port : port + " (" + device + ")";
}

}  // namespace rv::cli

#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"
#include "framing/function_codes.h"
#include "framing/request_frames.h"
#include "master/serial_master.h"
#include "process/stop_signals.h"
#include "reply/read_request.h"
#include "reply/reply_frame.h"

#include <QEventLoop>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rv::cli {

inline constexpr std::uint8_t kReadFunction = kReadHoldingRegisters;

// What a silent sensor's message adds: the address may be wrong.
inline constexpr const char* kScanHint = "is the address right? `rv7316e-cli scan` lists the sensors that answer";

// The exit status of a transaction's outcome.
int exitCodeOf(master::Outcome outcome);
// "station 7", or the common address named as such.
std::string stationText(std::uint8_t station);

// A stop signal came while a command ran: the exchange in flight was
// abandoned and the command with it, wherever it stood.
struct StoppedBySignal {
    int signal;
    bool writeSent;  // the request abandoned was a write: it may have taken
};

// What every command shares: the port, the console, one transaction at a
// time and the stop signals that abandon it.
class Session {
public:
    Session(const CliOptions& options, StopSignals& stopSignals) : m_options(options), m_stopSignals(stopSignals)
    {
        m_master.setTracing(options.trace);
        QObject::connect(&m_master, &master::SerialMaster::traced, &m_master,
                         [this](const QString& line) { m_console.trace(line); });
    }

    // Opens the port; false (with the reason said) when it cannot.
    bool open()
    {
        master::PortOpening opening = m_master.open(m_options.port);
        // A gateway's connection is made first: one that cannot be reached
        // is a port that cannot be opened.
        if (opening.failure == master::OpenFailure::None && m_master.connecting())
            opening = settledConnection();
        if (opening.failure == master::OpenFailure::None)
            return true;
        std::string message = opening.message.toStdString();
        if (opening.device != m_options.port && !opening.device.isEmpty())
            message = m_options.port.toStdString() + " (" + message + ")";
        m_console.diagnostic(message);
        return false;
    }

    // The commands read one register or the map's eight, always a count a
    // read can carry.
    // Each exchange's verdict; none when a stop signal abandoned it
    // (stoppedBy() says which), and the command ends then.
    std::optional<master::Verdict> read(std::uint8_t station, std::uint16_t start, int count)
    {
        return read(station, start, count, m_options.transaction);
    }

    std::optional<master::Verdict> read(std::uint8_t station, std::uint16_t start, int count,
                                        const master::TransactionSettings& settings)
    {
        const std::optional<ReadRequest> request = MakeReadRequest(station, start, count, kReadFunction);
        if (!request) {
            master::Verdict refused;
            refused.outcome = master::Outcome::BadReply;
            refused.reason = "no read of " + std::to_string(count) + " registers";
            return refused;
        }
        return exchange(request->frame.bytes(), request->reply, settings, false);
    }

    std::optional<master::Verdict> write(std::uint8_t station, std::uint16_t reg, std::uint16_t value)
    {
        return write(station, reg, value, m_options.transaction);
    }

    std::optional<master::Verdict> write(std::uint8_t station, std::uint16_t reg, std::uint16_t value,
                                         const master::TransactionSettings& settings)
    {
        const RequestFrame frame = BuildStationWrite(station, reg, value);
        return exchange(frame.bytes(), AwaitWriteEcho(station, reg, value), settings, true);
    }

    // The exit status of a verdict that is not a reply, said in one line,
    // with what it means for the command when given. Silence may mean the
    // wrong port: that one names the device, and, asked to, points at scan
    // for a wrong address.
    int fail(const std::string& what, const master::Verdict& verdict, const std::string& consequence = {},
             bool pointAtScan = false)
    {
        std::string line = what + ": " + master::VerdictText(verdict);
        if (verdict.outcome == master::Outcome::NoReply)
            line += " on " + portText();
        if (pointAtScan && verdict.outcome == master::Outcome::NoReply && verdict.hindrance == master::SendHindrance::None)
            line += std::string("; ") + kScanHint;
        if (!consequence.empty())
            line += "; " + consequence;
        m_console.diagnostic(line);
        return exitCodeOf(verdict.outcome);
    }

    // The port as given, and the device it stood for when that differs:
    // "COM1 (/dev/ttyUSB0)".
    std::string portText() const
    {
        const std::string port = m_options.port.toStdString();
        const std::string device = m_master.device().toStdString();
        return device.empty() || device == port ? port : port + " (" + device + ")";
    }

    const CliOptions& options() const { return m_options; }
    Console& console() { return m_console; }
    master::SerialMaster& master() { return m_master; }
    StopSignals& stopSignals() { return m_stopSignals; }
    // The stop that abandoned an exchange, once one has.
    const std::optional<StoppedBySignal>& stoppedBy() const { return m_stoppedBy; }

private:
    // How a gateway's connection went (it settles within
    // kNetworkConnectTimeout), waited for as a transaction is.
    master::PortOpening settledConnection()
    {
        std::optional<master::PortOpening> settled;
        QEventLoop wait;
        const auto connection = QObject::connect(&m_master, &master::SerialMaster::connectionSettled, &wait,
                                                 [&](const master::PortOpening& opening) {
                                                     settled = opening;
                                                     wait.quit();
                                                 });
        wait.exec();
        QObject::disconnect(connection);
        return *settled;
    }

    // One transaction, waited for in a local event loop; a stop signal ends
    // the wait, and the exchange has no verdict.
    std::optional<master::Verdict> exchange(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
                     const master::TransactionSettings& settings, bool isWrite)
    {
        std::optional<master::Verdict> verdict;
        QEventLoop wait;
        const auto finished = QObject::connect(&m_master, &master::SerialMaster::finished, &wait,
                                               [&](const master::Verdict& ended) {
                                                   verdict = ended;
                                                   wait.quit();
                                               });
        const auto stopped = QObject::connect(&m_stopSignals, &StopSignals::arrived, &wait, &QEventLoop::quit);
        if (!m_stopSignals.received()) {
            m_master.start(request, awaited, settings);
            if (!verdict)
                wait.exec();
        }
        QObject::disconnect(finished);
        QObject::disconnect(stopped);
        if (verdict)
            return *verdict;
        m_master.cancel();
        m_stoppedBy = StoppedBySignal{*m_stopSignals.received(), isWrite};
        return std::nullopt;
    }

    const CliOptions& m_options;
    StopSignals& m_stopSignals;
    Console m_console;
    master::SerialMaster m_master;
    std::optional<StoppedBySignal> m_stoppedBy;
};

}  // namespace rv::cli

#include "cli/poll_command.h"

#include "cli/console.h"
#include "cli/session.h"
#include "master/poll_run.h"
#include "mqtt/poll_publishing.h"
#include "publish/influx_record.h"
#include "publish/json_record.h"
#include "trend/address_list.h"

#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace rv::cli {

namespace {

using master::Outcome;

std::string kindText(master::FileKind kind)
{
    switch (kind) {
    case master::FileKind::Fifo:
        return " is a FIFO, not a regular file";
    case master::FileKind::Device:
        return " is a device, not a regular file";
    case master::FileKind::Socket:
        return " is a socket, not a regular file";
    case master::FileKind::Other:
        break;
    }
    return " is not a regular file";
}

// Why the --csv log cannot be used, for standard error.
std::string logProblemText(const std::string& path, const master::PollLogStatus& status)
{
    switch (status.problem) {
    case master::PollLogProblem::CannotOpen:
        return "cannot write " + path + ": " + status.systemText();
    case master::PollLogProblem::NotRegularFile:
        return path + kindText(status.kind) + "; not logging to it";
    case master::PollLogProblem::DanglingLink:
        return path + " is a symbolic link to a missing file; not making a log there";
    case master::PollLogProblem::OtherColumns:
        return path + " holds other columns; not appending to it";
    case master::PollLogProblem::Locked:
        return path + " is being written by another program; not appending to it";
    case master::PollLogProblem::WriteFailed:
        return "writing " + path + " failed: " + status.systemText();
    case master::PollLogProblem::None:
        break;
    }
    return {};
}

// A log whose last row a run cut off, said once for the file.
std::string cutRowText(const std::string& path)
{
    return path + ": its last row was cut off (no line end); new rows start on a line of their own";
}

// What a poll's standard output holds at most while a slow reader catches
// up: some hundreds of records, seconds of a fast poll.
constexpr std::size_t kOutputBuffer = 64 * 1024;
// How long the end of a run waits for a slow reader to take what is queued.
constexpr std::chrono::milliseconds kOutputDrain{500};

// rv7316e-cli poll on the shared poll run: each record is spooled (with
// --mqtt), logged, then printed, as it comes, the summary follows the end,
// and Ctrl-C ends it cleanly. --count counts rounds (every address once), as
// mbpoll's -1 reads each of its addresses once.
//
// With a log, standard output is buffered and never waited for: a slow
// reader loses printed records (counted, said once and in the summary),
// never log rows or the poll's beat. Without one, standard output is the
// record and may slow the run, but a signal still ends it: after the poll
// in flight, whose reply is logged and published (its attempt under way
// ends it, at most a timeout later). Every printed record is in the log; a
// reader that goes away (EPIPE) ends the run as SIGTERM does, and a failed
// write of either ends it with status 6: every sink of this run ends it
// when it fails.
class PollCommand final : public QObject, public master::RecordSink {
public:
    explicit PollCommand(Session& session) : m_session(session), m_options(session.options())
    {
        master::PollLoop& loop = m_run.loop();
        connect(&m_run, &master::PollRun::ended, this, [this](master::RunEnd end) {
            stop(end == master::RunEnd::Done ? m_signalExit : std::optional<int>(kExitOutput));
        });
        connect(&m_run, &master::PollRun::logChanged, this, &PollCommand::logChanged);
        connect(&loop, &master::PollLoop::portLost, this, &PollCommand::portLost);
        connect(&loop, &master::PollLoop::openFailed, this, [this](const master::PortOpening& opening) {
            m_session.console().diagnostic(opening.message.toStdString() + "; waiting for the port to return");
        });
        connect(&loop, &master::PollLoop::portRestored, this, [this] {
            m_session.console().diagnostic(m_run.loop().device().toStdString() + " is back; polling resumes");
        });
        // Said once a run: the rows say it at every poll.
        connect(&loop, &master::PollLoop::lineSilenceChanged, this, [this](bool neverSilent) {
            if (neverSilent && !std::exchange(m_saidNeverSilent, true))
                m_session.console().diagnostic(master::LineNeverSilentNotice(m_session.portText()));
        });
        // A signal ends the run once the poll in flight has its record, so a
        // reply already on the wire is logged; records printed meanwhile are
        // queued, never waited for. A publishing poll is a service: a signal
        // is its normal end.
        connect(&m_session.stopSignals(), &StopSignals::arrived, this, [this] {
            if (m_options.mqtt)
                m_signalExit = kExitSuccess;
            if (!m_run.loop().running()) {
                stop(m_signalExit);
                return;
            }
            m_session.console().output().buffer(kOutputBuffer);
            m_run.finishAfterPoll();
        });
        RecordOutput& output = m_session.console().output();
        if (!m_options.csvPath.isEmpty())
            output.buffer(kOutputBuffer);
        connect(&output, &RecordOutput::ended, this, &PollCommand::outputEnded);
    }

    // Opens the log and the spool, their locks taken; the exit status when
    // one cannot be (said why). Before the port: a poller refused either
    // touches neither the line nor a gateway another poller holds.
    std::optional<int> prepare()
    {
        if (!m_options.csvPath.isEmpty()) {
            const std::string path = m_options.csvPath.toStdString();
            const master::LogEvent opened = m_run.openLog(path, m_options.csvRotation, master::WhenFailed::EndRun);
            if (opened.kind == master::LogEvent::Kind::Failed) {
                m_session.console().diagnostic(logProblemText(opened.path, opened.status));
                return kExitUsage;
            }
            logChanged(opened);
        }
        if (m_options.mqtt) {
            m_publishing = std::make_unique<mqtt::PollPublishing>(
                publishSettings(), [this](const std::string& line) { m_session.console().diagnostic(line); });
            connect(m_publishing.get(), &mqtt::PollPublishing::ended, this, [this](mqtt::PublishingEnd end) {
                stop(end == mqtt::PublishingEnd::Refused ? kExitBroker : kExitOutput);
            });
            if (!m_publishing->open(RV_VERSION))
                return kExitUsage;
            m_run.setSpool(*m_publishing, master::WhenFailed::EndRun);
        }
        m_run.addSink(*this, master::WhenFailed::EndRun);
        return std::nullopt;
    }

    // After prepare(): opens the port and runs on the program's one event
    // loop, from its start, until the run's end; the exit status.
    int run()
    {
        QTimer::singleShot(0, this, [this] {
            // A stop signal while a gateway connects ends the run through
            // the signal's own handler.
            m_session.open([this](bool opened) {
                if (m_stopping || m_session.stoppedBy())
                    return;
                if (opened)
                    begin();
                else
                    QCoreApplication::exit(kExitPort);
            });
        });
        return QCoreApplication::exec();
    }

    // The port open: publishing starts, then polling.
    void begin()
    {
        m_device = m_session.master().device().toStdString();
        if (m_publishing) {
            m_publishing->start();
            // The broker may have ended the run inside the first connect (a
            // TLS handshake that fails at once).
            if (m_stopping)
                return;
        }
        if (m_options.pollFormat == PollFormat::Csv)
            m_session.console().record(master::PollCsvHeader());
        master::PollPlan plan;
        plan.port = m_options.port;
        plan.addresses = m_options.pollAddresses;
        plan.interval = std::chrono::milliseconds(m_options.intervalMs);
        plan.transaction = m_options.transaction;
        plan.rounds = m_options.count;
        if (m_options.durationSeconds)
            plan.duration = std::chrono::milliseconds(std::llround(*m_options.durationSeconds * 1000));
        if (!m_run.start(plan))
            stop(kExitUsage);
    }

    // Standard output's sink, the run's last: the record's line, once the
    // spool and the log have it.
    master::SinkResult take(const master::PollRecord& record) override
    {
        if (record.outcome != Outcome::Reply)
            m_exitCode = exitCodeOf(record.outcome);
        pointAtScan(record);
        Console& console = m_session.console();
        makeLine(record);
        console.recordKept(m_line);
        if (!m_saidDropping && console.output().dropped() > 0) {
            m_saidDropping = true;
            console.diagnostic("standard output does not keep up: records are dropped from it, the log keeps "
                               "every row");
        }
        return master::SinkResult::Taken;
    }

private:
    mqtt::PublishSettings publishSettings() const
    {
        mqtt::PublishSettings settings;
        settings.url = *m_options.mqtt;
        settings.caFile = m_options.mqttCa;
        settings.topic = m_options.mqttTopic;
        settings.line = m_options.line;
        settings.user = m_options.mqttUser;
        settings.passwordFile = m_options.mqttPasswordFile;
        settings.offlineAfter = m_options.offlineAfter;
        settings.haDiscovery = m_options.haDiscovery;
        settings.spoolDirectory = m_options.spoolDirectory;
        settings.spoolMax = m_options.spoolMax;
        settings.port = m_options.port;
        settings.addresses = m_options.pollAddresses;
        settings.intervalMs = m_options.intervalMs;
        settings.timeoutMs = static_cast<int>(m_options.transaction.timeout.count());
        settings.retries = m_options.transaction.retries;
        settings.program = "rv7316e-cli";
        return settings;
    }

    // What befell the log, said on standard error; a row that cannot be
    // written ends the run (the run says so through ended()).
    void logChanged(const master::LogEvent& event)
    {
        Console& console = m_session.console();
        const std::string& path = event.path;
        switch (event.kind) {
        case master::LogEvent::Kind::Opened:
            if (event.layout == master::CsvLayout::WithoutName)
                console.diagnostic(path + " is an older log without the name column; its rows stay in its layout");
            if (event.status.cutLastRow)
                console.diagnostic(cutRowText(path));
            return;
        case master::LogEvent::Kind::Restarted:
            console.diagnostic(path + " no longer named the log (moved, removed or replaced); logging goes on in "
                                      "the file now at " + path);
            if (event.status.cutLastRow)
                console.diagnostic(cutRowText(path));
            return;
        case master::LogEvent::Kind::Failed:
            if (event.status.restarted)
                console.diagnostic(path + " no longer named the log, and a new one cannot be started there (" +
                                   logProblemText(path, event.status) + "); poll stopped");
            else
                console.diagnostic(logProblemText(path, event.status) + "; poll stopped");
            return;
        }
    }

    // Once a run: a sensor that has not answered in it timed out (requests
    // went and nothing came), which often means a wrong address.
    void pointAtScan(const master::PollRecord& record)
    {
        const long timeouts = m_run.loop().statistics().timeouts;
        const bool timedOut = timeouts > std::exchange(m_timeoutsSeen, timeouts);
        if (record.outcome == Outcome::Reply)
            m_answered[record.address] = true;
        if (record.outcome != Outcome::NoReply || !timedOut || m_answered[record.address] ||
            std::exchange(m_saidSilent, true))
            return;
        m_session.console().diagnostic(stationText(record.address) + ": no reply on " + m_session.portText() + "; " +
                                       kScanHint);
    }

    // The record's line in m_line, a buffer kept from record to record:
    // the text line is written straight into it.
    void makeLine(const master::PollRecord& record)
    {
        m_line.clear();
        switch (m_options.pollFormat) {
        case PollFormat::Csv:
            m_line += master::PollCsvRow(record);
            return;
        case PollFormat::Jsonl:
            m_line += publish::PollJsonLine(record);
            return;
        case PollFormat::Influx:
            m_line += publish::PollInfluxLine(record, m_options.port.toStdString());
            return;
        case PollFormat::Text:
            break;
        }
        master::AppendPollTextLine(m_line, record);
    }

    void outputEnded()
    {
        const RecordOutput& output = m_session.console().output();
        if (output.state() == RecordOutput::State::Closed) {
            stop();
            return;
        }
        m_session.console().diagnostic("writing standard output failed: " +
                                       std::generic_category().message(output.error()) + "; poll stopped");
        stop(kExitOutput);
    }

    void portLost(const QString& reason)
    {
        const std::string lost = "port lost: " + reason.toStdString();
        if (m_options.exitOnLoss) {
            m_session.console().diagnostic(lost);
            stop(kExitPort);
            return;
        }
        m_session.console().diagnostic(lost + "; waiting for it to return");
    }

    // Ends the run with the summary; exitCode, when given, overrides the
    // status of the polls.
    void stop(std::optional<int> exitCode = std::nullopt)
    {
        if (m_stopping)
            return;
        m_stopping = true;
        m_run.stop();
        if (!m_publishing) {
            summarize(exitCode);
            return;
        }
        m_publishing->finish([this, exitCode] { summarize(exitCode); });
    }

    // After publishing has finished: the summary, and the run's end.
    void summarize(std::optional<int> exitCode)
    {
        RecordOutput& output = m_session.console().output();
        output.finish(kOutputDrain);
        const master::PollStatistics& s = m_run.loop().statistics();
        Console& console = m_session.console();
        const std::vector<std::uint8_t>& addresses = m_options.pollAddresses;
        const std::string stations = addresses.size() == 1 ? stationText(addresses.front())
                                                           : "stations " + FormatAddressList(addresses);
        // A run stopped while a gateway was connecting has not begun.
        const std::string device = m_device.empty() ? m_session.master().device().toStdString() : m_device;
        console.summary("--- " + device + " " + stations + " poll statistics ---");
        console.summary(std::to_string(s.requests) + " requests, " + std::to_string(s.replies) + " replies, " +
                        std::to_string(s.timeouts) + " timeouts, " + std::to_string(s.crcErrors) + " CRC errors, " +
                        std::to_string(s.exceptions) + " exceptions, " + std::to_string(s.badReplies) +
                        " bad replies");
        // With no reply there is no time to give: a 0.0 would read as instant replies.
        char times[128] = "response time min/median/max = -/-/- ms";
        if (!s.responseMicros.empty())
            std::snprintf(times, sizeof times, "response time min/median/max = %.1f/%.1f/%.1f ms", s.minimumMs(),
                          s.medianMs(), s.maximumMs());
        console.summary(times);
        if (output.dropped() > 0)
            console.summary(std::to_string(output.dropped()) + (output.dropped() == 1 ? " record" : " records") +
                            " not printed: standard output did not keep up (the log has every row)");
        if (m_publishing) {
            for (const std::string& line : m_publishing->summary())
                console.summary(line);
        }
        QCoreApplication::exit(exitCode.value_or(m_exitCode));
    }

    Session& m_session;
    const CliOptions& m_options;
    master::PollRun m_run{m_session.master()};
    std::unique_ptr<mqtt::PollPublishing> m_publishing;
    std::optional<int> m_signalExit;  // the exit status a stop signal sets
    std::string m_device;
    int m_exitCode = kExitSuccess;
    bool m_stopping = false;
    bool m_saidDropping = false;
    std::string m_line;  // the record's line (makeLine)
    bool m_saidNeverSilent = false;
    bool m_saidSilent = false;
    long m_timeoutsSeen = 0;
    std::array<bool, 256> m_answered{};  // by address: replied in this run
};

}  // namespace

int RunPoll(Session& session)
{
    PollCommand poll(session);
    if (const std::optional<int> refused = poll.prepare())
        return *refused;
    return poll.run();
}

}  // namespace rv::cli

#pragma once

#include "master/poll_run.h"
#include "master/modbus_master.h"
#include "monitor/monitor_options.h"
#include "mqtt/poll_publishing.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rv {

// The monitor's poll run: the shared run (master/poll_run.h) built from the
// window's settings, and what it reports said in the window's language.
// A log that fails stops logging for good while polling and the chart go
// on: a log with a hole in it would pass for a whole one. With --mqtt every
// reading goes to the spool first, as in rv7316e-cli poll; a refused login,
// a failed TLS handshake or a spool that cannot be written stops publishing
// for the run, said in the status line, while polling and logging go on. A
// stop gives the broker up to 3 s to take what is in flight.
class MonitorRun final : public QObject {
    Q_OBJECT

public:
    explicit MonitorRun(const MonitorOptions& options, QObject* parent = nullptr);
    ~MonitorRun() override;

    // The chart's sink, the run's last, and the names the log's rows carry.
    void setChart(master::RecordSink& chart, std::function<std::string(std::uint8_t)> nameOf);

    // Opens the run's log at path (none when empty; split by day when
    // daily); why not, for the status line, when it cannot be.
    QString openLog(const QString& path, bool daily);
    // With --mqtt: reads the password and opens the spool (its lock taken)
    // for a run of these sensors; why not, for the status line, when it
    // cannot (the log is closed again then). Before the port, as the log.
    QString openPublishing(const QString& port, const std::vector<std::uint8_t>& addresses, int intervalMs);
    void start(master::PollPlan plan);
    // Ends the run; publishing drains (up to 3 s), then drained follows
    // (at once without publishing).
    void stop(std::function<void()> drained = [] {});
    // A stop waits for publishing to drain.
    bool draining() const { return m_publishing && m_finishing; }

    void take(const master::PollRecord& record) { m_run.take(record); }
    void take(const master::AlarmRecord& record) { m_run.take(record); }
    master::PollLoop& loop() { return m_run.loop(); }

    // What the status line adds about the log and the line while running:
    // "，记录到 …", why logging stopped, a line never silent.
    QString statusPart() const;
    // The log stopped or the line is never silent: the status line shows a
    // problem.
    bool troubled() const { return !m_logStopped.isEmpty() || m_lineNeverSilent || !m_publishingStopped.isEmpty(); }

signals:
    // The status line is to be said again, with extra after the running
    // text; problem: shown as one.
    void changed(const QString& extra, bool problem);
    // The port could not be opened or went away: the whole status line.
    void portTrouble(const QString& text);
    // Logging stopped for good, and why (said once in a box, too).
    void logStopped(const QString& text);

private:
    void logChanged(const master::LogEvent& event);
    void stopPublishing(mqtt::PublishingEnd end);
    // Starts publishing's finish (once per run).
    void finishPublishing();
    // Publishing has finished: its summary, and whoever waits for it.
    void endPublishing();

    master::ModbusMaster m_master;
    master::PollRun m_run{m_master};
    QString m_port;                  // as the operator gave it, for the status line
    bool m_cutLastRow = false;       // the open log's last row was cut off before this run
    QString m_logStopped;            // why this run's logging stopped, once it has
    bool m_lineNeverSilent = false;  // the polls find no silence to send in
    bool m_saidNeverSilent = false;  // standard error has heard of it this run
    std::optional<mqtt::PublishSettings> m_publishSettings;
    std::unique_ptr<mqtt::PollPublishing> m_publishing;  // this run's
    QString m_publishingStopped;  // why this run's publishing stopped, once it has
    bool m_finishing = false;            // publishing's finish has started
    bool m_publishingFinished = false;   // and ended
    std::vector<std::function<void()>> m_whenDrained;  // waiting for the drain
};

}  // namespace rv

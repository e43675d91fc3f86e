#pragma once

#include "master/poll_log.h"
#include "master/poll_loop.h"
#include "master/poll_record.h"
#include "master/serial_master.h"
#include "monitor/monitor_options.h"
#include "trend/sensor_trend.h"

#include <QMainWindow>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

namespace Ui {
class MonitorWindow;
}

namespace rv {

class TrendChartView;

// The trend monitor's window: the poll settings, the chart, each sensor's
// statistics beside it, the CSV log and the port's state. It polls through
// the shared poll loop (master/poll_loop.h) and logs to the shared poll log.
// Problems during a run are shown in the status line, never in a box per
// poll. A row that cannot be logged stops the logging, said in the status
// line and in one box that does not hold the window up; polling, the chart
// and the statistics go on. A log moved or removed during a run goes on in
// a new file at its path.
class MonitorWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit MonitorWindow(const MonitorOptions& options, QWidget* parent = nullptr);
    ~MonitorWindow() override;

    // One poll of one sensor of the current run: logged, charted, counted.
    void recordPoll(const master::PollRecord& record);
    // The same without the log, for a history handed in; drawn when the
    // event loop is next idle.
    void recordPoll(std::uint8_t address, std::int64_t timeMs, PollOutcome outcome, std::uint16_t word = 0);
    // Draws the chart now rather than when the event loop is next idle.
    void redraw();

    // Starts a new run with the window's settings: the chart and statistics
    // start over, a CSV log is appended to, polling starts. false, with the
    // reason in the status line, when a setting is not valid or the log
    // cannot be opened (missing rights, not a file, other columns, another
    // program writing to it).
    bool beginRun();
    void endRun();
    bool running() const { return m_running; }

    std::vector<std::uint8_t> addresses() const;
    const SensorTrend* trend(std::uint8_t address) const;
    TrendChartView* chart() const;
    QString statusText() const;
    void showStatus(const QString& text, bool problem);

    bool savePicture(const QString& path);

    master::PollLoop& poller() { return m_poller; }

signals:
    void runStarted();
    void runStopped();

private:
    void initActionsConnections();
    void chooseCsv();
    void choosePicture();
    void scheduleRedraw();
    void addToTrend(std::uint8_t address, std::int64_t timeMs, PollOutcome outcome, std::uint16_t word);
    void showStatistics(std::size_t row);
    void fitStatisticsTable();
    void enableSettings(bool enabled);
    QString runningText() const;
    void logPoll(const master::PollRecord& record);

    std::unique_ptr<Ui::MonitorWindow> m_ui;
    std::vector<SensorTrend> m_trends;
    std::int64_t m_runStartMs = 0;
    bool m_running = false;
    QTimer m_redrawTimer;
    master::SerialMaster m_master;
    master::PollLoop m_poller{m_master};
    master::PollLog m_csv;
    QString m_logStopped;  // why this run's logging stopped, once it has
    master::TransactionSettings m_transaction;
};

}  // namespace rv

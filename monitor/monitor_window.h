#pragma once

#include "master/poll_loop.h"
#include "master/poll_record.h"
#include "master/record_sink.h"
#include "monitor/alarm_notifier.h"
#include "monitor/monitor_run.h"
#include "monitor/monitor_options.h"
#include "monitor/monitor_texts.h"
#include "monitor/past_run_view.h"
#include "monitor/sensor_settings.h"
#include "trend/alarm_state.h"
#include "trend/log_reader.h"
#include "trend/sensor_trend.h"

#include <QMainWindow>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTableWidgetItem;

namespace Ui {
class MonitorWindow;
}

namespace rv {

class FieldView;
class SensorFocus;
class StatisticsTable;
class TrendChartView;

// The trend monitor's window: the poll settings, the chart, each sensor's
// statistics beside it, the CSV log and the port's state. It polls through
// the monitor's poll run (monitor/monitor_run.h), whose last sink it is: the
// chart and the statistics take a record once the log has it. Problems during a
// run are shown in the status line, never in a box per poll. A row that
// cannot be logged stops the logging, said in the status line and in one
// box that does not hold the window up; polling, the chart and the
// statistics go on. A log moved or removed during a run goes on in a new
// file at its path.
//
// Each sensor has a name and dry and wet thresholds, set on the command
// line or in the statistics table and kept for its port and address. An
// alarm (trend/alarm_state.h) colours its row, stays in the status line
// while it lasts, is logged as a row when it starts and ends, and raises a
// desktop notification when it starts. The status line counts the alarms
// of a field of sensors rather than naming each (its tooltip does); the
// chart draws the thresholds of the sensor in focus (sensor_focus.h) and
// marks the lines in alarm.
//
// 田间总览 shows the field view (field_view.h) in the chart's place; a
// click on a tile shows that sensor on the chart.
//
// A past run (a log opened to look at) is shown with the same chart and
// statistics, read-only: no polling, no editing, until a new run starts;
// its times read in the offsets its rows were written in, and the toolbar
// names the log and its addresses.
class MonitorWindow final : public QMainWindow, private master::RecordSink {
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

    // New: the chart and statistics start over. Continue: after a stop,
    // with the same addresses, they go on, the lines broken at the pause
    // (other addresses start over anyway).
    enum class RunStart { New, Continue };
    // Starts a run with the window's settings: a CSV log is appended to,
    // polling starts. false, with the reason in the status line, when a
    // setting is not valid or the log cannot be opened (missing rights, not
    // a file, other columns, another program writing to it). 开始 asks
    // which, when the last run's sensors are still the ones set.
    bool beginRun(RunStart how = RunStart::New);
    void endRun();
    // Ends the run as endRun does; drained follows once publishing has
    // drained (up to 3 s).
    void endRunThen(std::function<void()> drained);
    bool running() const { return m_running; }

    std::vector<std::uint8_t> addresses() const;
    const SensorTrend* trend(std::uint8_t address) const;
    TrendChartView* chart() const;
    FieldView* fieldView() const;
    QString statusText() const;
    void showStatus(const QString& text, bool problem);

    // The chart as shown (chart_export.h's SaveShownChart): the visible
    // lines' polls within the span shown for a path ending in .csv, else a
    // picture at size (the last size chosen, 1600 × 900 at first, when
    // empty) under a title line, SVG for .svg, PNG otherwise; said in the
    // status line for a few seconds, after which what it said before comes
    // back.
    bool saveChart(const QString& path, QSize size = {});

    // Shows the log at path (the monitor's or rv7316e-cli poll's) instead
    // of a run: false, with the reason in the status line, when it is no
    // poll log; rows that cannot be read are skipped and counted there.
    bool openPastRun(const QString& path);
    // The same for a log read already (ReadPastRunFile).
    bool showPastRun(const QString& path, PastRunLog log);
    bool showingPastRun() const { return m_pastRun; }

    // The name and thresholds of a sensor of the run shown; none for an
    // address not in it.
    std::optional<SensorSetting> sensorSetting(std::uint8_t address) const;
    bool alarmActive(std::uint8_t address, AlarmKind kind) const;

    master::PollLoop& poller() { return m_run.loop(); }

signals:
    void runStarted();
    void runStopped();

private:
    void initActionsConnections();
    void askHowToBegin();
    void startOver(const std::vector<std::uint8_t>& addresses);
    void chooseCsv();
    void choosePicture();
    void scheduleRedraw();
    void addToTrend(std::uint8_t address, std::int64_t timeMs, PollOutcome outcome, std::uint16_t word);
    void fitStatisticsTable();
    void enableSettings(bool enabled);
    QString runningText() const;
    // The run's last sink: the chart, the statistics and the alarms.
    master::SinkResult take(const master::PollRecord& record) override;
    // A window closed while it polls or drains closes once publishing has
    // drained.
    void closeEvent(QCloseEvent* event) override;
    bool anyAlarm() const;
    std::optional<std::size_t> rowOf(std::uint8_t address) const;
    // Starts the chart and the table over with these sensors.
    void showSensors(const std::vector<std::uint8_t>& addresses, std::vector<SensorSetting> settings);
    void showSetting(std::size_t row);
    void showBands();
    void chooseSensor(std::size_t row);
    std::vector<SensorAlarms> sensorAlarms() const;
    void sensorEdited(QTableWidgetItem* item);
    void checkAlarms(std::size_t row, const master::PollRecord& record, std::optional<std::int32_t> value);
    void checkSilences();
    void chooseLogToOpen();

    std::unique_ptr<Ui::MonitorWindow> m_ui;
    std::unique_ptr<StatisticsTable> m_table;
    SensorFocus* m_focus = nullptr;  // the table's
    std::vector<SensorTrend> m_trends;
    std::int64_t m_runStartMs = 0;
    bool m_running = false;
    QTimer m_redrawTimer;
    MonitorRun m_run;
    master::TransactionSettings m_transaction;
    // The command line's names and thresholds, stored when the first run
    // starts, so the table's edits of later runs are not undone.
    MonitorOptions m_given;
    bool m_givenStored = false;
    QString m_runPort;  // the port the sensors' settings are kept for
    std::vector<SensorSetting> m_settings;  // one per trend
    std::vector<AlarmState> m_alarms;       // one per trend
    bool m_pastRun = false;
    AlarmNotifier m_notifier{this};
    std::optional<PastRunToolbar> m_toolbar;  // made with the form
    // Silences are looked for between polls too: while the port is gone no
    // poll comes.
    QTimer m_silenceTimer;
    QSize m_pictureSize{1600, 900};
};

}  // namespace rv

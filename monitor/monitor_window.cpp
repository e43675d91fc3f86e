/*
 * Joins the form, the chart, the statistics table and the field view to a poll run, or to a log
 * read from disk. m_trends, m_settings and m_alarms run in parallel, and a sensor's row is its
 * index in all three, in the table and in the chart's series. A poll record enters through m_run
 * and comes back to take, which updates the trend and its table row and then checks the alarms;
 * drawing waits for the end of the round. Starting a run or showing a past one must fill m_trends
 * and m_runStartMs before showSensors rebuilds the rest. redraw reads all this state and changes
 * none of the sensor data.
 */
#include "monitor/monitor_window.h"

#include "monitor/chart_export.h"
#include "monitor/field_sensors.h"
#include "monitor/field_view.h"
#include "monitor/chart_frame.h"
#include "monitor/file_dialog.h"
#include "monitor/run_start_box.h"
#include "monitor/monitor_run.h"
#include "monitor/sensor_focus.h"
#include "monitor/statistics_table.h"
#include "monitor/trend_chart.h"
#include "reply/reply_decoder.h"
#include "sensor/register_map.h"
#include "serial/port_name.h"
#include "trend/address_list.h"
#include "trend/address_values.h"
#include "trend/log_reader.h"
#include "trend/sample_near.h"
#include "ui_monitor_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QTableWidgetItem>

#include <algorithm>
#include <utility>

namespace rv {

namespace {

// How often silences are looked for between polls: a silence alarm is at
// most this late when no poll comes at all.
constexpr int kSilenceCheckMs = 10'000;

}  // namespace

MonitorWindow::MonitorWindow(const MonitorOptions& options, QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MonitorWindow>()), m_run(options), m_given(options)
{
    m_ui->setupUi(this);
    // Made after setupUi, which creates the two widgets it is given.
    m_toolbar.emplace(m_ui->cboPort, m_ui->txtAddresses);
    m_ui->chart->setAxes({options.valueRange, options.windowMs.value_or(kRecentMs)});
    m_table = std::make_unique<StatisticsTable>(m_ui->tblStatistics);
    m_focus = new SensorFocus(m_ui->tblStatistics);
    for (int n = 1; n <= kComPortCount; ++n)
        m_ui->cboPort->addItem(QStringLiteral("COM%1").arg(n));
    // A port that is not a COM name, such as a device path or a gateway address, is not among the
    // entries added above. It is put first so that the selection below can find it.
    if (parsePortName(options.port.toStdString()).kind != PortName::Kind::Com)
        m_ui->cboPort->insertItem(0, options.port);
    m_ui->cboPort->setCurrentText(options.port);
    m_ui->txtAddresses->setText(options.addresses);
    m_ui->spnInterval->setValue(options.intervalMs);
    m_ui->txtCsv->setText(options.csvPath);
    m_ui->chkRotateDaily->setChecked(options.rotateDaily);
    m_transaction.timeout = std::chrono::milliseconds(options.timeoutMs);
    m_transaction.retries = options.retries;
    m_ui->splitter->setStretchFactor(0, 1);
    m_ui->splitter->setStretchFactor(1, 0);
    fitStatisticsTable();

    // Polls that arrive together are drawn once, when the event loop is idle.
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(0);
    m_silenceTimer.setInterval(kSilenceCheckMs);
    // Connected last, so filling in the widgets above does not set off this window's handlers.
    initActionsConnections();
}

// Defined here because the unique_ptr members need the complete form and table types to delete
// them, and the header only declares those types.
MonitorWindow::~MonitorWindow() = default;

void MonitorWindow::initActionsConnections()
{
    connect(m_ui->cmdStart, &QPushButton::clicked, this, &MonitorWindow::askHowToBegin);
    connect(m_ui->cmdStop, &QPushButton::clicked, this, &MonitorWindow::endRun);
    connect(m_ui->chkWholeRun, &QCheckBox::toggled, this, [this] {
        m_ui->chart->showLive();
        redraw();
    });
    connect(m_ui->chart, &TrendChartView::spanChanged, this, &MonitorWindow::redraw);
    m_ui->chart->setSampleSource([this](std::size_t i, std::int64_t timeMs, std::int64_t reachMs) {
        // The index is checked because m_trends is refilled before the chart learns of its new
        // sensors, so the two can differ in length for a moment.
        return i < m_trends.size() ? SampleNear(m_trends[i].history(), timeMs, reachMs) : std::nullopt;
    });
    // A row's swatch is its line's key; a click on it hides or shows the line.
    // The name and threshold cells are edited, not clicked through.
    connect(m_ui->tblStatistics, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == StatisticsTable::kName || column == StatisticsTable::kDry || column == StatisticsTable::kWet)
            return;
        const auto i = static_cast<std::size_t>(row);
        m_ui->chart->setSeriesVisible(i, !m_ui->chart->series().at(i).visible);
    });
    // The swatch follows the chart's signal rather than the click, so a line made visible by
    // chooseSensor updates the table as well.
    connect(m_ui->chart, &TrendChartView::seriesVisibilityChanged, this, [this](std::size_t i) {
        m_table->showSwatch(i, m_ui->chart->swatch(i));
        showBands();
    });
    connect(m_focus, &SensorFocus::changed, this, &MonitorWindow::showBands);
    connect(m_ui->chkFieldView, &QCheckBox::toggled, this, [this](bool field) {
        // Page 1 is the field view. The redraw below is needed because that view gets new data
        // only while it is on show.
        m_ui->stkView->setCurrentIndex(field ? 1 : 0);
        m_ui->chkGroupZones->setEnabled(field);
        redraw();
    });
    connect(m_ui->chkGroupZones, &QCheckBox::toggled, m_ui->fieldView, &FieldView::setGrouped);
    connect(m_ui->fieldView, &FieldView::sensorChosen, this, &MonitorWindow::chooseSensor);
    connect(m_ui->cmdChooseCsv, &QPushButton::clicked, this, &MonitorWindow::chooseCsv);
    connect(m_ui->cmdSavePicture, &QPushButton::clicked, this, &MonitorWindow::choosePicture);
    connect(m_ui->cmdOpenLog, &QPushButton::clicked, this, &MonitorWindow::chooseLogToOpen);
    // Qt emits itemChanged for changes made by code as well as by the user; sensorEdited sorts
    // them out.
    connect(m_ui->tblStatistics, &QTableWidget::itemChanged, this, &MonitorWindow::sensorEdited);
    connect(&m_redrawTimer, &QTimer::timeout, this, &MonitorWindow::redraw);
    connect(&m_silenceTimer, &QTimer::timeout, this, &MonitorWindow::checkSilences);
    // The chart is the run's last sink: it takes a record once the log has it.
    m_run.setChart(*this, [this](std::uint8_t address) {
        // Looked up at each call, so a name edited during the run counts from then on; an address
        // not on show gives an empty name.
        const std::optional<std::size_t> row = rowOf(address);
        return row ? m_settings[*row].name.toStdString() : std::string();
    });
    // A round of polls is drawn once, when its last sensor has answered.
    connect(&m_run.loop(), &master::PollLoop::roundFinished, this, &MonitorWindow::redraw);
    connect(&m_run, &MonitorRun::portTrouble, this, [this](const QString& text) { showStatus(text, true); });
    connect(&m_run, &MonitorRun::changed, this, [this](const QString& extra, bool problem) {
        // An active alarm keeps the line marked as a problem even when the run itself reports
        // none.
        showStatus(runningText() + extra, problem || anyAlarm());
    });
    connect(&m_run, &MonitorRun::logStopped, this, [this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("记录文件"), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();  // not exec(): polling and drawing go on behind it
    });
}

bool MonitorWindow::anyAlarm() const
{
    return std::any_of(m_alarms.begin(), m_alarms.end(), [](const AlarmState& alarm) { return alarm.anyActive(); });
}

std::vector<std::uint8_t> MonitorWindow::addresses() const
{
    std::vector<std::uint8_t> list;
    for (const SensorTrend& trend : m_trends)
        list.push_back(trend.address());
    return list;
}

// The pointer leads into m_trends and is no longer valid once a new run or a past run replaces
// that vector. Null for an address not on show.
const SensorTrend* MonitorWindow::trend(std::uint8_t address) const
{
    const std::optional<std::size_t> row = rowOf(address);
    return row ? &m_trends[*row] : nullptr;
}

TrendChartView* MonitorWindow::chart() const
{
    return m_ui->chart;
}

FieldView* MonitorWindow::fieldView() const
{
    return m_ui->fieldView;
}

QString MonitorWindow::statusText() const
{
    return m_ui->lblStatus->text();
}

void MonitorWindow::showStatus(const QString& text, bool problem)
{
    m_ui->lblStatus->say(text, problem, AlarmListText(sensorAlarms()));
}

// Replaces everything kept about the sensors. m_runPort is fixed here and stays the key for saving
// edits, even if the port box is changed after a stop.
void MonitorWindow::startOver(const std::vector<std::uint8_t>& addresses)
{
    m_pastRun = false;
    m_ui->chart->setLogOffsets(std::nullopt);
    m_runPort = m_ui->cboPort->currentText();
    // The command line's settings are passed on the first run only; later runs pass null, so what
    // was edited in the table stands.
    std::vector<SensorSetting> settings = SettingsForRun(m_runPort, addresses, m_givenStored ? nullptr : &m_given);
    m_givenStored = true;
    m_trends.clear();
    m_trends.reserve(addresses.size());
    for (std::uint8_t address : addresses)
        m_trends.emplace_back(address);
    // Set before showSensors, which hands it to the new alarm states.
    m_runStartMs = QDateTime::currentMSecsSinceEpoch();
    showSensors(addresses, std::move(settings));
}

void MonitorWindow::askHowToBegin()
{
    const AddressList list = ParseAddressList(m_ui->txtAddresses->text().toStdString());
    // Without a single poll there is nothing to continue, so the question is skipped.
    const bool polled = std::any_of(m_trends.begin(), m_trends.end(), [](const SensorTrend& t) { return t.polled(); });
    // Only the same sensors of a run can go on; other addresses, or a past
    // run on show, start a new run.
    if (m_running || m_pastRun || !polled || !list.error.empty() || list.addresses != addresses()) {
        beginRun();
        return;
    }
    AskToContinue(this, [this](bool keep) { beginRun(keep ? RunStart::Continue : RunStart::New); });
}

// The steps that can refuse come first: until the addresses are valid and both the log and the
// publishing are open, the trends, settings and alarms on show are left as they were. Polling
// starts last, when the rows that records are matched against exist. A call during a run changes
// nothing and returns true.
bool MonitorWindow::beginRun(RunStart how)
{
    if (m_running)
        return true;
    // Must come before the addresses are read, since the toolbar uses that field to name a past
    // run's addresses.
    m_toolbar->restore();
    const AddressList list = ParseAddressList(m_ui->txtAddresses->text().toStdString());
    if (!list.error.empty()) {
        showStatus(QStringLiteral("地址：") + QString::fromStdString(list.error), true);
        m_ui->txtAddresses->setFocus();
        return false;
    }
    // The log and the spool before the port, their locks taken.
    QString refused = m_run.openLog(m_ui->txtCsv->text().trimmed(), m_ui->chkRotateDaily->isChecked());
    if (refused.isEmpty())
        refused = m_run.openPublishing(m_ui->cboPort->currentText(), list.addresses, m_ui->spnInterval->value());
    if (!refused.isEmpty()) {
        showStatus(refused, true);
        return false;
    }
    // Checked here again because any caller can ask for Continue. The addresses must match in
    // order as well, as row numbers are kept. Settings, alarm states and the run's start time then
    // stay as they are.
    if (how == RunStart::Continue && !m_pastRun && list.addresses == addresses()) {
        // The lines break where polling stopped, and the counts go on.
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        for (SensorTrend& trend : m_trends)
            trend.pause(now);
    } else {
        startOver(list.addresses);
    }
    // Set before redraw, which lets the time axis run up to the present only while this is true.
    m_running = true;
    enableSettings(false);
    showStatus(runningText(), false);
    redraw();
    master::PollPlan plan;
    plan.port = m_ui->cboPort->currentText();
    plan.addresses = list.addresses;
    plan.interval = std::chrono::milliseconds(m_ui->spnInterval->value());
    plan.transaction = m_transaction;
    m_run.start(std::move(plan));
    // Without a silence limit there is nothing for the timer to find, so it is not started.
    if (m_given.silentAfterMinutes)
        m_silenceTimer.start();
    emit runStarted();
    return true;
}

// Expects m_trends and m_runStartMs to be those of the new run already. Settings and alarms are
// replaced in full before the loop, because showSetting calls showBands, which goes over all rows
// and not just its own.
void MonitorWindow::showSensors(const std::vector<std::uint8_t>& addresses, std::vector<SensorSetting> settings)
{
    m_settings = std::move(settings);
    m_alarms.assign(addresses.size(), AlarmState(m_runStartMs));
    m_ui->chart->setSensors(addresses);
    m_table->setRows(m_trends.size());
    fitStatisticsTable();
    for (std::size_t row = 0; row < m_trends.size(); ++row) {
        showSetting(row);
        m_table->showStatistics(row, m_trends[row]);
        m_table->showSwatch(row, m_ui->chart->swatch(row));
    }
}

// Shows a row's stored name and thresholds in the chart and the table. After a refused edit this
// also puts the stored text back in the cell. Rows of a past run are shown as not editable.
void MonitorWindow::showSetting(std::size_t row)
{
    const SensorSetting& setting = m_settings[row];
    const std::uint8_t address = m_trends[row].address();
    m_ui->chart->setSeriesLabel(row, SensorLabel(address, setting.name));
    showBands();
    m_table->showSetting(row, setting, !m_pastRun);
}

// Works out the threshold bands and line emphasis afresh from the settings, the alarms, the
// visible series and the focus. It must be called after a change to any of these; the handlers for
// visibility and focus do so by signal.
void MonitorWindow::showBands()
{
    std::vector<std::optional<std::int32_t>> dry;
    std::vector<std::optional<std::int32_t>> wet;
    for (const SensorSetting& setting : m_settings) {
        dry.push_back(setting.dry);
        wet.push_back(setting.wet);
    }
    const std::optional<std::size_t> focus = m_focus->current();
    m_ui->chart->setBands(ThresholdBands(m_ui->chart->series(), dry, wet, focus));
    m_ui->chart->setEmphasis(AlarmsOn(m_alarms), focus);
}

void MonitorWindow::chooseSensor(std::size_t row)
{
    // Unchecking the box runs its toggled handler, which brings the chart's page back and redraws.
    // The line is then made visible in case it was hidden, and selecting the row moves the focus
    // and so the bands.
    m_ui->chkFieldView->setChecked(false);
    m_ui->chart->setSeriesVisible(row, true);
    m_focus->select(row);
}

std::vector<SensorAlarms> MonitorWindow::sensorAlarms() const
{
    std::vector<SensorAlarms> sensors;
    // Bounded by both lengths, since m_trends and m_alarms are replaced at different moments when
    // the sensors change.
    for (std::size_t row = 0; row < m_alarms.size() && row < m_trends.size(); ++row)
        sensors.push_back({SensorLabel(m_trends[row].address(), m_settings[row].name), m_alarms[row]});
    return sensors;
}

// Handles a cell changed by the user: the table's own filling, a past run and rows without a
// setting are passed over. An accepted edit is kept, saved and redrawn, a refused one is explained
// in the status line, and in both cases the row is shown again from what is stored.
void MonitorWindow::sensorEdited(QTableWidgetItem* item)
{
    const auto row = static_cast<std::size_t>(item->row());
    if (m_table->filling() || m_pastRun || row >= m_settings.size())
        return;
    const std::uint8_t address = m_trends[row].address();
    const std::optional<SettingEdit> edit = EditedSetting(m_settings[row], item->column(), item->text(), address);
    if (!edit)
        return;
    if (edit->setting) {
        m_settings[row] = *edit->setting;
        // Saved under the port the run was started with, not the one now in the port box, which
        // can be changed once the run has stopped.
        SaveSensorSetting(m_runPort, address, m_settings[row]);
        scheduleRedraw();
    } else {
        showStatus(edit->refusal, true);
    }
    showSetting(row);
}

// Returns a copy, so later edits do not reach the caller's value.
std::optional<SensorSetting> MonitorWindow::sensorSetting(std::uint8_t address) const
{
    const std::optional<std::size_t> row = rowOf(address);
    return row ? std::optional(m_settings[*row]) : std::nullopt;
}

bool MonitorWindow::alarmActive(std::uint8_t address, AlarmKind kind) const
{
    const std::optional<std::size_t> row = rowOf(address);
    return row && m_alarms[*row].active(kind);
}

// Gives the index shared by the parallel vectors, the table and the chart. Callers must handle an
// address that is not on show, which gives no row.
std::optional<std::size_t> MonitorWindow::rowOf(std::uint8_t address) const
{
    const auto found = std::find_if(m_trends.begin(), m_trends.end(),
                                    [&](const SensorTrend& t) { return t.address() == address; });
    return found == m_trends.end() ? std::nullopt
                                   : std::optional(static_cast<std::size_t>(found - m_trends.begin()));
}

QString MonitorWindow::runningText() const
{
    // The port and interval are read from the form. Those fields are disabled during a run, so
    // they still hold what the plan was made from.
    QString text = QStringLiteral("正在监测：%1，地址 %2，每 %3 ms")
                       .arg(m_ui->cboPort->currentText(), QString::fromStdString(FormatAddressList(addresses())))
                       .arg(m_ui->spnInterval->value());
    return text + m_run.statusPart() + AlarmStatusPart(sensorAlarms());
}

void MonitorWindow::endRun()
{
    endRunThen([] {});
}

// Covers three states: a run in progress is stopped, a drain under way takes on the callback, and
// with neither the callback is called at once.
void MonitorWindow::endRunThen(std::function<void()> drained)
{
    if (!m_running) {
        // A stop already under way: drained follows its drain.
        if (m_run.draining())
            m_run.stop(std::move(drained));
        else
            drained();
        return;
    }
    // Cleared before the redraw below, so that the axis ends at the last poll instead of the
    // present.
    m_running = false;
    m_run.stop(std::move(drained));
    m_silenceTimer.stop();
    enableSettings(true);
    showStatus(QStringLiteral("已停止"), false);
    redraw();
    emit runStopped();
}

// A window with nothing to drain closes at once. Otherwise this event is refused and close is
// called again after the drain; on that second pass endRun finds no run, draining is false and the
// event is accepted.
void MonitorWindow::closeEvent(QCloseEvent* event)
{
    endRun();
    if (!m_run.draining()) {
        event->accept();
        return;
    }
    // Closed again once the drain has ended (from the event loop, never
    // inside this event).
    event->ignore();
    m_run.stop([this] { close(); });
}

// The stop button is the opposite of the rest. The statistics table is not in the list, so names
// and thresholds can be edited while polling goes on.
void MonitorWindow::enableSettings(bool enabled)
{
    for (QWidget* setting : std::initializer_list<QWidget*>{m_ui->cboPort, m_ui->txtAddresses, m_ui->spnInterval,
                                                            m_ui->txtCsv, m_ui->cmdChooseCsv, m_ui->chkRotateDaily,
                                                            m_ui->cmdStart, m_ui->cmdOpenLog})
        setting->setEnabled(enabled);
    m_ui->cmdStop->setEnabled(!enabled);
}

void MonitorWindow::recordPoll(const master::PollRecord& record)
{
    // The run passes the record through its sinks, and it returns to this window in take as the
    // last of them.
    m_run.take(record);
}

// Does not draw: the loop's roundFinished signal does that once for all sensors. A record for an
// address not on show is still reported as taken, but changes nothing.
master::SinkResult MonitorWindow::take(const master::PollRecord& record)
{
    const std::optional<std::size_t> row = rowOf(record.address);
    const PollOutcome outcome = TrendOutcomeOf(record.outcome);
    // The registers are read only for a successful poll; at(0) would throw if a failed one carried
    // none.
    const std::uint16_t word = outcome == PollOutcome::Reading ? record.registers.at(0).word : 0;
    const auto timeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch()).count();
    addToTrend(record.address, timeMs, outcome, word);
    if (row) {
        // Stays empty for a failed poll, which is still passed on to the alarms so that a growing
        // silence is noticed.
        std::optional<std::int32_t> value;
        if (outcome == PollOutcome::Reading)
            value = sensor::NumberOf(sensor::kRegisters[0], word);
        checkAlarms(*row, record, value);
    }
    return master::SinkResult::Taken;
}

// Called after each poll of a sensor on show and, without a value, by the silence timer. The
// limits are built anew on each call, so an edited threshold applies from the next one.
void MonitorWindow::checkAlarms(std::size_t row, const master::PollRecord& record, std::optional<std::int32_t> value)
{
    const SensorSetting& setting = m_settings[row];
    AlarmLimits limits{setting.dry, setting.wet, std::nullopt};
    // Multiplied in 64 bits: 15 minutes become 900000 ms, and 40000 minutes, 2400000000 ms, would
    // no longer fit in 32.
    if (m_given.silentAfterMinutes)
        limits.silentMs = std::int64_t{*m_given.silentAfterMinutes} * 60'000;
    const auto timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch()).count();
    const std::vector<AlarmChange> changes = m_alarms[row].observe(timeMs, value, limits);
    // Without a change the table, the bands and the status line are left alone, so a lasting alarm
    // is not announced again with every poll.
    if (changes.empty())
        return;
    const QString label = SensorLabel(m_trends[row].address(), setting.name);
    for (const AlarmChange& change : changes) {
        // Both the start and the end go to the run as a record, with the time of the poll that
        // brought the change. Only the start raises a notification.
        m_run.take(master::AlarmRecord{record.time, record.utcOffset, record.address,
                      std::string(AlarmEventName(change.kind, change.started)),
                      change.value ? PercentText(*change.value) : std::string(), setting.name.toStdString()});
        if (change.started)
            m_notifier.notify(AlarmStartText(change.kind, label, change.value, setting, m_given.silentAfterMinutes.value_or(0)));
    }
    m_table->showAlarms(row, m_alarms[row]);
    showBands();
    // The text is built after the states have changed, so an alarm that has just ended is gone
    // from it. The problem mark stays while another alarm or trouble in the run remains.
    showStatus(runningText(), anyAlarm() || m_run.troubled());
}

void MonitorWindow::checkSilences()
{
    // Serves only to carry the time, offset and address to checkAlarms. It is not added to the
    // trends or logged as a poll.
    master::PollRecord now;
    now.time = std::chrono::system_clock::now();
    // Qt gives the offset in seconds: 28800 becomes 480 minutes, eight hours.
    now.utcOffset = std::chrono::minutes(QDateTime::currentDateTime().offsetFromUtc() / 60);
    for (std::size_t row = 0; row < m_trends.size(); ++row) {
        now.address = m_trends[row].address();
        checkAlarms(row, now, std::nullopt);
    }
}

// Bypasses the run's sinks and the alarm check, so history handed in this way raises no
// notifications. Many calls in a row lead to one drawing.
void MonitorWindow::recordPoll(std::uint8_t address, std::int64_t timeMs, PollOutcome outcome, std::uint16_t word)
{
    addToTrend(address, timeMs, outcome, word);
    scheduleRedraw();
}

void MonitorWindow::addToTrend(std::uint8_t address, std::int64_t timeMs, PollOutcome outcome, std::uint16_t word)
{
    // A poll for an address that is not on show is dropped; rows are made only when a run or a log
    // is shown.
    const std::optional<std::size_t> row = rowOf(address);
    if (!row)
        return;
    m_trends[*row].record(timeMs, outcome, word);
    m_table->showStatistics(*row, m_trends[*row]);
}

void MonitorWindow::chooseLogToOpen()
{
    const QString path = ChooseOpenPath(this, QStringLiteral("打开记录"), m_ui->txtCsv->text(),
                                        QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"));
    if (!path.isEmpty())
        openPastRun(path);
}

bool MonitorWindow::openPastRun(const QString& path)
{
    // Checked before the file is read, so no time goes into a log that could not be shown.
    if (m_running) {
        showStatus(QStringLiteral("正在监测，停止后才能打开记录"), true);
        return false;
    }
    return showPastRun(path, ReadPastRunFile(path.toStdString()));
}

bool MonitorWindow::showPastRun(const QString& path, PastRunLog log)
{
    // Tested here too, since a log already read can be handed in directly.
    if (m_running) {
        showStatus(QStringLiteral("正在监测，停止后才能打开记录"), true);
        return false;
    }
    // Nothing on show has been touched yet, so a refused log leaves the earlier picture in place.
    // Passing this check also means that there is at least one trend, which the start time below
    // relies on.
    if (const QString problem = PastRunProblem(path, log); !problem.isEmpty()) {
        showStatus(problem, true);
        return false;
    }
    // Set before showSensors, which makes the rows read-only because of it.
    m_pastRun = true;
    std::vector<std::uint8_t> addresses;
    std::vector<SensorSetting> settings;
    for (std::size_t i = 0; i < log.trends.size(); ++i) {
        addresses.push_back(log.trends[i].address());
        // A past run has names but no thresholds, so no bands are drawn for it. The names are
        // matched to the trends by index.
        settings.push_back({QString::fromStdString(log.names[i]), std::nullopt, std::nullopt});
    }
    // The toolbar and the summary need the whole log, so both come before its offsets and trends
    // are moved out below.
    m_toolbar->show(path, log);
    showStatus(PastRunSummary(path, log), log.badRows > 0);
    m_ui->chart->setLogOffsets(std::move(log.offsets));
    m_trends = std::move(log.trends);
    // Taken from the first poll of the first trend, which must already be in m_trends and have at
    // least one entry.
    m_runStartMs = m_trends.front().history().at(0).timeMs;
    showSensors(addresses, std::move(settings));
    m_ui->chkWholeRun->setChecked(true);
    // Needed even after the line above, since a box that was already checked emits no toggled
    // signal and so draws nothing.
    redraw();
    return true;
}

void MonitorWindow::fitStatisticsTable()
{
    // The chart above takes what the table leaves.
    m_ui->splitter->setSizes({m_ui->splitter->height(), m_table->fit()});
}

void MonitorWindow::scheduleRedraw()
{
    if (!m_redrawTimer.isActive())
        m_redrawTimer.start();
}

void MonitorWindow::redraw()
{
    // Drawing now makes a pending redraw superfluous, so it is cancelled.
    m_redrawTimer.stop();
    if (m_trends.empty())
        return;
    // A stopped run keeps its last picture: the axis ends at its last poll.
    const std::optional<std::int64_t> now =
        m_running ? std::optional(QDateTime::currentMSecsSinceEpoch()) : std::nullopt;
    m_ui->chart->draw(FrameForChart(m_trends, m_ui->chart->axes(), m_ui->chart->chosenSpan(),
                                    m_ui->chkWholeRun->isChecked(), now, m_runStartMs, m_ui->chart->columns()));
    // Comes after the chart is drawn, because the tiles take their time span from the chart's new
    // frame. Skipped while the field view is hidden; switching to it redraws.
    if (m_ui->stkView->currentWidget() == m_ui->fieldView)
        m_ui->fieldView->setSensors(FieldSensorsOf(m_trends, m_settings, m_alarms, *m_ui->chart),
                                    m_ui->chart->frame().fromMs, m_ui->chart->frame().toMs);
}

void MonitorWindow::chooseCsv()
{
    // No overwrite question is asked, since an existing log is appended to and not replaced.
    const QString path = ChooseSavePath(this, QStringLiteral("选择记录文件"), m_ui->txtCsv->text(),
                                        QStringLiteral("CSV 文件 (*.csv)"), QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty())
        m_ui->txtCsv->setText(path);
}

void MonitorWindow::choosePicture()
{
    const QString path = ChooseChartPath(this);
    if (path.isEmpty())
        return;
    // A CSV export has no picture size to ask for. Cancelling the size question cancels the
    // saving, and an accepted size is offered again next time.
    if (!path.endsWith(QStringLiteral(".csv"))) {
        const std::optional<QSize> size = AskPictureSize(this, m_pictureSize);
        if (!size)
            return;
        m_pictureSize = *size;
    }
    saveChart(path);
}

bool MonitorWindow::saveChart(const QString& path, QSize size)
{
    // Draws first, so that polls still waiting for the idle redraw are in the saved chart.
    redraw();
    const bool saved =
        SaveShownChart(*m_ui->chart, m_trends, path, size.isEmpty() ? m_pictureSize : size, m_toolbar->sourceText());
    m_ui->lblStatus->notice(
        saved ? QStringLiteral("已保存：%1").arg(path) : QStringLiteral("无法保存：%1").arg(path), !saved);
    return saved;
}

}  // namespace rv

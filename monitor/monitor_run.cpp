/*
 * Ties a poll run to its log and to optional publishing, and turns their events into status text.
 * A run is prepared by openLog and openPublishing, which return an empty string when they succeed
 * or have nothing to do, and is then begun by start. Publishing can outlive the polling: stop ends
 * the polls, and m_finishing and m_publishingFinished track the drain that the waiting callbacks
 * depend on. The reasons in m_logStopped and m_publishingStopped count as trouble until the next
 * opening clears them.
 */
#include "monitor/monitor_run.h"

#include "monitor/monitor_texts.h"
#include "publish/broker_url.h"

#include <cstdio>
#include <utility>

namespace rv {

namespace {

void sayOnStandardError(const std::string& line)
{
    std::fprintf(stderr, "rv7316e-monitor: %s\n", line.c_str());
}

}  // namespace

MonitorRun::MonitorRun(const MonitorOptions& options, QObject* parent)
    : QObject(parent), m_publishSettings(options.publishing)
{
    // Timeout and retries hold for all runs of this object; the port, sensors and interval are
    // filled in by openPublishing.
    if (m_publishSettings) {
        m_publishSettings->timeoutMs = options.timeoutMs;
        m_publishSettings->retries = options.retries;
    }
    m_master.setTracing(options.trace);
    connect(&m_master, &master::ModbusMaster::traced, this,
            [](const QString& line) { std::fprintf(stderr, "%s\n", line.toLatin1().constData()); });
    connect(&m_run, &master::PollRun::logChanged, this, &MonitorRun::logChanged);
    connect(&m_run, &master::PollRun::sinkFailed, this, [this](const master::SinkFailure& failure) {
        if (failure.role == master::SinkRole::Spool)
            stopPublishing(mqtt::PublishingEnd::SpoolFailed);
    });
    master::PollLoop& loop = m_run.loop();
    const QString waiting = QStringLiteral("，等待串口恢复后继续轮询…");
    connect(&loop, &master::PollLoop::openFailed, this, [this, waiting](const master::PortOpening& opening) {
        emit portTrouble(QStringLiteral("串口 %1（%2）%3").arg(m_port, opening.device, OpenFailureText(opening)) +
                         waiting);
    });
    connect(&loop, &master::PollLoop::portLost, this, [this, waiting] {
        emit portTrouble(QStringLiteral("串口 %1（%2）已断开").arg(m_port, m_run.loop().device()) + waiting);
    });
    connect(&loop, &master::PollLoop::portRestored, this,
            [this] { emit changed(QStringLiteral("（串口已恢复）"), false); });
    connect(&loop, &master::PollLoop::lineSilenceChanged, this, [this](bool neverSilent) {
        m_lineNeverSilent = neverSilent;
        // Standard error hears of it once a run, the status line as long as it lasts.
        if (neverSilent && !std::exchange(m_saidNeverSilent, true))
            std::fprintf(stderr, "rv7316e-monitor: %s\n",
                         master::LineNeverSilentNotice(m_port.toStdString()).c_str());
        // When the line falls silent again, the problem mark goes only if neither the log nor
        // publishing has stopped.
        emit changed({}, troubled());
    });
}

MonitorRun::~MonitorRun()
{
    // The window drains publishing before it closes; what is left here
    // is cut short.
    stop();
}

void MonitorRun::setChart(master::RecordSink& chart, std::function<std::string(std::uint8_t)> nameOf)
{
    // A failing chart ends the run, while a failing log or spool is only dropped from it.
    m_run.addSink(chart, master::WhenFailed::EndRun);
    m_run.setNames(std::move(nameOf));
}

QString MonitorRun::openLog(const QString& path, bool daily)
{
    m_logStopped.clear();
    m_cutLastRow = false;
    if (path.isEmpty())
        return {};
    const master::LogEvent opened = m_run.openLog(
        path.toStdString(), daily ? master::LogRotation::Daily : master::LogRotation::None, master::WhenFailed::DropSink);
    if (opened.kind == master::LogEvent::Kind::Failed)
        return LogProblemText(QString::fromStdString(opened.path), opened.status);
    m_cutLastRow = opened.status.cutLastRow;
    return {};
}

QString MonitorRun::openPublishing(const QString& port, const std::vector<std::uint8_t>& addresses, int intervalMs)
{
    // A run started again before the last one's drain ended: that drain
    // gives up, its spool's lock is this run's.
    if (m_publishing)
        endPublishing();
    m_publishingStopped.clear();
    if (!m_publishSettings)
        return {};
    mqtt::PublishSettings settings = *m_publishSettings;
    settings.port = port;
    settings.addresses = addresses;
    settings.intervalMs = intervalMs;
    QString refusal;
    // The callback refers to the local refusal, so setSay must replace it before this function
    // returns. If several lines are said, the last one becomes the refusal shown.
    auto publishing = std::make_unique<mqtt::PollPublishing>(std::move(settings), [&refusal](const std::string& line) {
        sayOnStandardError(line);
        refusal = QString::fromStdString(line);
    });
    if (!publishing->open(RV_VERSION)) {
        m_run.stop();
        return QStringLiteral("无法开始发布：%1").arg(refusal);
    }
    m_publishing = std::move(publishing);
    // Said from now on on standard error, for the journal.
    m_publishing->setSay(sayOnStandardError);
    connect(m_publishing.get(), &mqtt::PollPublishing::ended, this, &MonitorRun::stopPublishing);
    m_run.setSpool(*m_publishing, master::WhenFailed::DropSink);
    return {};
}

void MonitorRun::start(master::PollPlan plan)
{
    // Read before plan is moved from below.
    m_port = plan.port;
    m_lineNeverSilent = false;
    m_saidNeverSilent = false;
    if (m_publishing)
        m_publishing->start();
    m_run.start(std::move(plan));
}

// With publishing, the callback is queued and one of three things follows: a drain not yet begun
// is started, one still under way finds the callback when it ends, and one already over, begun by
// stopPublishing while polling went on, is closed here.
void MonitorRun::stop(std::function<void()> drained)
{
    m_run.stop();
    // The run lets go of the spool before endPublishing can destroy it.
    m_run.dropSpool();
    if (!m_publishing) {
        drained();
        return;
    }
    m_whenDrained.push_back(std::move(drained));
    if (!m_finishing)
        finishPublishing();
    else if (m_publishingFinished)
        endPublishing();
}

void MonitorRun::finishPublishing()
{
    m_finishing = true;
    m_publishing->finish([this] {
        m_publishingFinished = true;
        // Nobody waits when stopPublishing began the drain in the middle of a run; the finished
        // object then stays until stop or openPublishing ends it.
        if (!m_whenDrained.empty())
            endPublishing();
    });
}

void MonitorRun::endPublishing()
{
    for (const std::string& line : m_publishing->summary())
        sayOnStandardError(line);
    // The state is reset and the list taken out before the callbacks run, so one that starts a new
    // run or calls stop again finds no old publishing and does not change the list being walked.
    m_publishing.reset();
    m_finishing = false;
    m_publishingFinished = false;
    std::vector<std::function<void()>> waiting = std::move(m_whenDrained);
    m_whenDrained.clear();
    for (const std::function<void()>& drained : waiting)
        drained();
}

void MonitorRun::stopPublishing(mqtt::PublishingEnd end)
{
    // The first reason stands; a later one in the same run is ignored.
    if (!m_publishingStopped.isEmpty())
        return;
    m_run.dropSpool();
    if (m_publishing && !m_finishing)
        finishPublishing();
    // Every end other than Refused gets the text about the spool, so a new kind of end needs its
    // own case here.
    m_publishingStopped = end == mqtt::PublishingEnd::Refused
                              ? QStringLiteral("MQTT 代理拒绝了登录或 TLS 握手失败（原因见标准错误输出），"
                                               "已停止发布，继续监测和记录")
                              : QStringLiteral("发布缓存无法写入（原因见标准错误输出），已停止发布，继续监测和记录");
    emit changed({}, true);
}

QString MonitorRun::statusPart() const
{
    QString text;
    const master::RunLog& log = m_run.log();
    if (log.isOpen())
        text += QStringLiteral("，记录到 %1").arg(QString::fromStdString(log.path()));
    if (log.isOpen() && log.layout() == master::CsvLayout::WithoutName)
        text += QStringLiteral("（该文件是旧的列，不含名称列，名称不写入）");
    if (log.isOpen() && m_cutLastRow)
        text += QStringLiteral("（该文件原来的最后一行不完整，没有行尾，新记录另起一行）");
    if (!m_logStopped.isEmpty())
        text += QStringLiteral("；") + m_logStopped;
    // m_publishing exists only when m_publishSettings is set, so the url can be read. A stopped
    // publishing may still be held for its drain, hence the second test.
    if (m_publishing && m_publishingStopped.isEmpty())
        text += QStringLiteral("，发布到 %1").arg(QString::fromStdString(publish::BrokerUrlText(m_publishSettings->url)));
    if (!m_publishingStopped.isEmpty())
        text += QStringLiteral("；") + m_publishingStopped;
    if (m_lineNeverSilent)
        text += QStringLiteral("；线路从不静默，请求发不出去");
    return text;
}

void MonitorRun::logChanged(const master::LogEvent& event)
{
    const QString path = QString::fromStdString(event.path);
    switch (event.kind) {
    case master::LogEvent::Kind::Opened:  // a new day's file
        m_cutLastRow = event.status.cutLastRow;
        emit changed({}, troubled());
        return;
    case master::LogEvent::Kind::Restarted:
        m_cutLastRow = event.status.cutLastRow;
        emit changed(QStringLiteral("（记录文件已被移走、删除或替换，已在原路径继续记录）"), false);
        return;
    case master::LogEvent::Kind::Failed:
        break;
    }
    QString problem = LogProblemText(path, event.status);
    // Both values go into one arg call: with two calls, a path such as a%2.csv would have its own
    // %2 replaced by the problem.
    if (event.status.restarted)
        problem = QStringLiteral("记录文件 %1 已被移走、删除或替换，无法在原路径继续记录（%2）").arg(path, problem);
    // Set before the signals, so that a receiver asking statusPart or troubled already gets the
    // reason.
    m_logStopped = problem + QStringLiteral("，已停止记录，继续监测");
    emit changed({}, true);
    emit logStopped(m_logStopped);
}

}  // namespace rv

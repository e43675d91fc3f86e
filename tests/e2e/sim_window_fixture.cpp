/*
 * Drives the window by control name against simulator processes, so that a test reads like an
 * operator's session. startSim replaces the running simulator and by default maps COM1 to the new
 * one, so it normally comes before the start-up that opens the port. Clicks and edits act at once,
 * while replies arrive only as waitFor pumps the event loop. Each simulator writes its own log,
 * and replies() joins the logs in starting order.
 */
#include "sim_window_fixture.h"

#include "event_wait.h"

#include "console/qstring_conversion.h"
#include "reply/reply_decoder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace rv::testing {

SimWindowTest::~SimWindowTest()
{
    // The environment belongs to the whole process: a mapping left set would reach the next test
    // in the same run.
    qunsetenv("RV7316E_COM1");
    qunsetenv("RV7316E_COM2");
}

void SimWindowTest::startSim(std::vector<std::string> options, PointComOne point)
{
    const std::string log =
        tempDir.filePath(QStringLiteral("replies-%1.log").arg(logPaths.size() + 1)).toStdString();
    logPaths.push_back(log);
    const auto linkOption = std::ranges::find(options, "--link");
    // Settled before the insert below, which can invalidate linkOption. A trailing --link without
    // a path counts as unlinked. The path given is not compared, so callers must pass linkPath()
    // itself.
    const bool linked = linkOption != options.end() && linkOption + 1 != options.end();
    options.insert(options.end(), {"--log", log});
    sim.emplace(options);
    if (point == PointComOne::Now)
        pointCom(1, linked ? linkPath() : sim->devicePath());
}

void SimWindowTest::pointCom(int n, const std::string& device)
{
    qputenv(QStringLiteral("RV7316E_COM%1").arg(n).toLatin1().constData(), QByteArray::fromStdString(device));
}

std::vector<sim::ReplyEvent> SimWindowTest::replies() const
{
    std::vector<sim::ReplyEvent> all;
    for (const std::string& log : logPaths) {
        const auto events = ReadReplyLog(log);
        all.insert(all.end(), events.begin(), events.end());
    }
    return all;
}

void SimWindowTest::click(const char* name)
{
    // control() has already recorded a failure for a missing name; the step is then skipped
    // instead of crashing.
    if (auto* button = control<QPushButton>(name))
        button->click();
}

void SimWindowTest::setLineText(const char* name, const QString& text)
{
    if (auto* box = control<QLineEdit>(name))
        box->setText(text);
}

QString SimWindowTest::lineText(const char* name)
{
    auto* box = control<QLineEdit>(name);
    return box != nullptr ? box->text() : QString();
}

QString SimWindowTest::labelText(const char* name)
{
    auto* label = control<QLabel>(name);
    return label != nullptr ? label->text() : QString();
}

QString SimWindowTest::plainText(const char* name)
{
    auto* box = control<QPlainTextEdit>(name);
    return box != nullptr ? box->toPlainText() : QString();
}

void SimWindowTest::startPolling(int intervalMs)
{
    setLineText("txtTimerSet", QString::number(intervalMs));
    click("cmdOneM");
}

void SimWindowTest::stopPollingAfter(int polls)
{
    auto* timer = control<QTimer>("Timer2");
    if (timer == nullptr)
        return;
    // Connected after the window's own handler, so it runs once the tick has
    // counted and sent its poll.
    const QString last = QString::number(polls + 1);
    // The label runs one ahead of the polls: with polls = 200 it reads 201 once the last request
    // is out.
    QObject::connect(timer, &QTimer::timeout, &window, [this, last] {
        if (labelText("lblCounter") == last)
            click("cmdStopOnce");
    });
}

bool SimWindowTest::polling()
{
    auto* timer = control<QTimer>("Timer2");
    return timer != nullptr && timer->isActive();
}

bool SimWindowTest::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return PumpUntil(condition, timeoutMs);
}

// The index into held is not checked here, so box must name a register it has. A value that yields
// no text gives an empty string.
QString heldText(const sim::ReplyEvent& event, int box)
{
    return toQString(RegisterValueText(box, event.held[static_cast<std::size_t>(box)]).value_or(""));
}

}  // namespace rv::testing

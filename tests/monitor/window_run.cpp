/*
 * Helpers for window tests: one polls for a set number of rounds within a time limit, the other
 * reads a file as lines.
 */
#include "window_run.h"

#include "event_wait.h"

#include <QFile>

namespace rv::testing {

::testing::AssertionResult RunRounds(MonitorWindow& window, std::uint8_t lastAddress, int rounds, int timeoutMs)
{
    int seen = 0;
    // Connected before the run begins, so no poll goes uncounted. A poll of lastAddress closes a
    // round whether or not it was answered.
    const auto connection = QObject::connect(&window.poller(), &master::PollLoop::polled, &window,
                                             [&](const master::PollRecord& record) {
                                                 if (record.address == lastAddress && ++seen == rounds)
                                                     window.endRun();
                                             });
    const bool started = window.beginRun();
    const bool ended = started && PumpUntil([&] { return !window.running(); }, timeoutMs);
    // The handler holds references to this function's locals and must not outlive them.
    QObject::disconnect(connection);
    if (!ended)
        return ::testing::AssertionFailure() << (started ? "the run did not end: " : "the run did not start: ")
                                             << window.statusText().toStdString();
    return ::testing::AssertionSuccess();
}

QStringList FileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A closing newline leaves an empty last piece: "a\nb\n" splits into three and returns two.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace rv::testing

/*
 * Runs a local Qt event loop until a condition holds or a time limit passes, testing the condition
 * every 2 ms while other events are handled.
 */
#include "event_wait.h"

#include <QEventLoop>
#include <QTimer>

namespace rv::testing {

bool PumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(2);
    deadline.start(timeoutMs);
    loop.exec();
    // Tested afresh, since either timer may have ended the loop.
    return condition();
}

}  // namespace rv::testing

#include "app/application_setup.h"
#include "app/qt_translation.h"
#include "monitor/monitor_window.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

// Renders the monitor watching sensors 1-3 on COM1 for the guide, named,
// with a dry threshold for all and a wet one for the third, which its
// drifting moisture crosses before the picture: polls for a while, then
// saves the window as a PNG.
// Usage: rv7316e-monitor-screenshot OUTPUT.png (offscreen, RV7316E_COM1 set
// to a simulator with three sensors).
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("rv7316e-monitor"));
    rv::useChineseFont(app);
    rv::installQtChineseTranslation(app);

    constexpr int kRounds = 120;
    rv::MonitorOptions options;
    options.addresses = QStringLiteral("1-3");
    options.intervalMs = 100;
    options.names = {
        {1, QStringLiteral("北区 30cm")}, {2, QStringLiteral("南区 30cm")}, {3, QStringLiteral("荫棚 15cm")}};
    options.dry = rv::ParseAddressPercents("35");
    options.wet = rv::ParseAddressPercents("3=44");
    rv::MonitorWindow window(options);
    window.resize(1100, 620);
    window.show();

    // The picture is taken while polling runs, right after the last round.
    int rounds = 0;
    bool saved = false;
    QObject::connect(&window.poller(), &rv::master::PollLoop::polled, &window,
                     [&](const rv::master::PollRecord& record) {
                         if (record.address != 3 || ++rounds != kRounds)
                             return;
                         window.redraw();
                         saved = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
                         window.endRun();
                         QApplication::quit();
                     });
    // Gives up when the simulator does not answer.
    QTimer::singleShot(kRounds * options.intervalMs * 4, &app, &QApplication::quit);
    if (!window.beginRun())
        return 1;
    QApplication::exec();

    if (rounds < kRounds) {
        std::fprintf(stderr, "the sensors did not answer; set RV7316E_COM1 to a simulator with three sensors\n");
        return 1;
    }
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

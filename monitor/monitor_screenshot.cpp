#include "app/application_setup.h"
#include "app/qt_translation.h"
#include "monitor/monitor_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// The field's zones, three depths each: 24 sensors.
const QStringList kZones{QStringLiteral("北区"), QStringLiteral("南区"), QStringLiteral("东坡"), QStringLiteral("西坡"),
                         QStringLiteral("荫棚"), QStringLiteral("温室"), QStringLiteral("果园"), QStringLiteral("苗圃")};
const QStringList kDepths{QStringLiteral("15cm"), QStringLiteral("30cm"), QStringLiteral("60cm")};

}  // namespace

// Renders the monitor for the guide, polling, right after its last round.
// Without --field: sensors 1-3 on COM1, named, with a dry threshold for all
// and a wet one for the third, which its drifting moisture crosses before
// the picture; the third is selected, so the chart shows its bands. With
// --field: the field view of 24 sensors in eight zones, the driest four
// and the wettest four in alarm.
// Usage: rv7316e-monitor-screenshot OUTPUT.png [--field] (offscreen,
// RV7316E_COM1 set to a simulator with 3, or with --field 24, drifting
// sensors).
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool field = argc == 3 && std::strcmp(argv[2], "--field") == 0;
    if (argc != 2 && !field) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [--field]\n", argv[0]);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("rv7316e-monitor"));
    rv::useChineseFont(app);
    rv::installQtChineseTranslation(app);

    const int kRounds = field ? 60 : 120;
    const int sensors = field ? 24 : 3;
    rv::MonitorOptions options;
    options.addresses = QStringLiteral("1-%1").arg(sensors);
    options.intervalMs = 100;
    if (field) {
        for (int k = 1; k <= sensors; ++k)
            options.names[static_cast<std::uint8_t>(k)] = kZones[(k - 1) / 3] + u' ' + kDepths[(k - 1) % 3];
        options.dry = rv::ParseAddressPercents("42");
        options.wet = rv::ParseAddressPercents("58");
    } else {
        options.names = {
            {1, QStringLiteral("北区 30cm")}, {2, QStringLiteral("南区 30cm")}, {3, QStringLiteral("荫棚 15cm")}};
        options.dry = rv::ParseAddressPercents("35");
        options.wet = rv::ParseAddressPercents("3=44");
    }
    rv::MonitorWindow window(options);
    window.resize(field ? QSize(1280, 800) : QSize(1100, 620));
    window.show();
    if (field)
        window.findChild<QCheckBox*>(QStringLiteral("chkFieldView"))->setChecked(true);

    // The picture is taken while polling runs, right after the last round.
    int rounds = 0;
    bool saved = false;
    QObject::connect(&window.poller(), &rv::master::PollLoop::polled, &window,
                     [&](const rv::master::PollRecord& record) {
                         if (record.address != sensors || ++rounds != kRounds)
                             return;
                         window.redraw();
                         saved = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
                         window.endRun();
                         QApplication::quit();
                     });
    // Gives up when the simulator does not answer.
    QTimer::singleShot(kRounds * options.intervalMs * 4 * (field ? 4 : 1), &app, &QApplication::quit);
    if (!window.beginRun())
        return 1;
    if (!field)
        window.findChild<QTableWidget*>(QStringLiteral("tblStatistics"))->setCurrentCell(2, 1);
    QApplication::exec();

    if (rounds < kRounds) {
        std::fprintf(stderr, "the sensors did not answer; set RV7316E_COM1 to a simulator with %d sensors\n", sensors);
        return 1;
    }
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

#include "app/application_setup.h"
#include "console/main_window.h"
#include "console/qt_message_boxes.h"
#include "transport/qt_serial_link.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>

#include <cstdio>

namespace {

constexpr qint64 kReplyWaitMs = 5000;

}  // namespace

// Renders the tool's window after start-up and one read into a PNG, for the
// guide. Usage: rv7316e-screenshot OUTPUT.png (run offscreen, with
// RV7316E_COM1 pointing at the simulator).
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    rv::setUpApplication(app);

    rv::QtSerialLink link;
    rv::QtMessageBoxes boxes;
    rv::FrmMain window(link, boxes);
    window.startUp();
    window.show();
    QApplication::processEvents();
    if (!link.PortOpen()) {
        std::fprintf(stderr, "start-up did not open COM1; set RV7316E_COM1 to the simulator's port\n");
        return 1;
    }

    // One full read, so the picture shows a request, a reply and the values.
    window.findChild<QPushButton*>(QStringLiteral("comDoOnce"))->click();
    QElapsedTimer waited;
    waited.start();
    while (window.frontStatusImage() != QStringLiteral("imgConnected") && waited.elapsed() < kReplyWaitMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (window.frontStatusImage() != QStringLiteral("imgConnected")) {
        std::fprintf(stderr, "the simulator did not answer the read\n");
        return 1;
    }

    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

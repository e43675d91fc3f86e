#include "app/application_setup.h"
#include "console/main_window.h"
#include "console/qt_message_boxes.h"
#include "serial/qt_serial_link.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

// Renders the tool's window after start-up into a PNG, for the README.
// Usage: rv7316e-screenshot OUTPUT.png (run offscreen, with RV7316E_COM1 set).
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

    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (!link.PortOpen()) {
        std::fprintf(stderr, "start-up did not open COM1; set RV7316E_COM1 to the simulator's port\n");
        return 1;
    }
    return 0;
}

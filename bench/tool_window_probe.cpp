// The tool's start-up as rv7316e-tool does it (app/main.cpp), with the
// first-paint probe on its window and the time marked after each step.
// COM1 is whatever RV7316E_COM1 names.
#include "app/application_setup.h"
#include "bench/first_paint_probe.h"
#include "console/main_window.h"
#include "console/qt_message_boxes.h"
#include "transport/qt_serial_link.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    rv::setUpDisplayConnection();
    QApplication app(argc, argv);
    rv::bench::FirstPaintProbe probe;
    probe.mark("QApplication");
    rv::setUpApplication(app);
    probe.mark("setUpApplication");

    rv::QtSerialLink link;
    rv::QtMessageBoxes boxes;
    rv::FrmMain window(link, boxes);
    boxes.setOwner(&window);
    probe.mark("FrmMain");
    probe.watch(window);
    window.startUp();
    probe.mark("startUp");
    window.show();
    probe.mark("show");
    return QApplication::exec();
}

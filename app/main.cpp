#include "app/application_setup.h"
#include "app/tool_command_line.h"
#include "console/main_window.h"
#include "console/qt_message_boxes.h"
#include "process/standard_descriptors.h"
#include "process/stop_signals.h"
#include "transport/qt_serial_link.h"

#include <QApplication>

// The tool takes no options but --help and --version; COMn is found as the
// serial link resolves it.
int main(int argc, char* argv[])
{
    if (!rv::OpenStandardDescriptors())
        return 1;
    rv::readToolCommandLine(argc, argv);
    rv::setUpDisplayConnection();
    QApplication app(argc, argv);
    rv::answerHelpAll(app);
    rv::setUpApplication(app);

    // A signal ends the program as closing the window does: the link then
    // closes the port and with it its lock file.
    rv::StopSignals stopSignals;
    QObject::connect(&stopSignals, &rv::StopSignals::arrived, &app,
                     [](int signal) { QCoreApplication::exit(rv::ExitStatusAfter(signal)); });
    rv::QtSerialLink link;
    rv::QtMessageBoxes boxes;
    rv::FrmMain window(link, boxes);
    boxes.setOwner(&window);
    window.startUp();
    window.show();
    return QApplication::exec();
}

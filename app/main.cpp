#include "app/application_setup.h"
#include "app/tool_command_line.h"
#include "console/main_window.h"
#include "console/qt_message_boxes.h"
#include "serial/qt_serial_link.h"

#include <QApplication>

// The tool takes no options but --help and --version; COMn is found as the
// serial link resolves it.
int main(int argc, char* argv[])
{
    rv::readToolCommandLine(argc, argv);
    rv::setUpDisplayConnection();
    QApplication app(argc, argv);
    rv::answerHelpAll(app);
    rv::setUpApplication(app);

    rv::QtSerialLink link;
    rv::QtMessageBoxes boxes;
    rv::FrmMain window(link, boxes);
    boxes.setOwner(&window);
    window.startUp();
    window.show();
    return QApplication::exec();
}

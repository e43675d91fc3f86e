#include "app/tool_command_line.h"

#include "app/application_setup.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace rv {

namespace {

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Configuration and monitoring console for RV7316E soil-moisture sensors\n"
        "(Modbus RTU, 9600 baud, 8N1). Opens the console's window; the port list's\n"
        "COMn is the n-th serial port found, or the device that the environment\n"
        "variable RV7316E_COMn names."));
    parser.addHelpOption();
    parser.addVersionOption();
}

}  // namespace

void answerHelpOrVersion(int argc, char* argv[])
{
    // A core application is all the parser needs; Qt's window options, which
    // it does not know, are left for the window's application.
    const QCoreApplication commandLine(argc, argv);
    nameApplication();
    QCommandLineParser parser;
    describe(parser);
    parser.parse(QCoreApplication::arguments());
    // --help-all lists the window application's options too and so waits for
    // that application.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(EXIT_SUCCESS);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
}

void refuseOtherArguments(const QApplication& app)
{
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fputs("rv7316e-tool takes no arguments; see rv7316e-tool --help\n", stderr);
        std::exit(EXIT_FAILURE);
    }
}

}  // namespace rv

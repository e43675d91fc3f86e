/*
 * Parses the command line twice with the same set of options. The first pass runs under a
 * temporary core application, which is gone before the window's application is created, and either
 * returns or ends the process. The second runs under the window's application and leaves the
 * answers to the parser's own process().
 */
#include "app/tool_command_line.h"

#include "app/application_setup.h"
#include "app/window_command_line.h"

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
    addVersionOptions(parser);
    addQtWindowOptions(parser);
}

[[noreturn]] void refuse(const QString& message)
{
    std::fprintf(stderr, "rv7316e-tool: %s\n", message.toLocal8Bit().constData());
    std::fputs("Try 'rv7316e-tool --help' for more information.\n", stderr);
    std::exit(EXIT_FAILURE);
}

}  // namespace

void readToolCommandLine(int argc, char* argv[])
{
    // A core application is all the parser needs.
    const QCoreApplication commandLine(argc, argv);
    // showVersion() prints the application's name and version, so they are set first.
    nameApplication();
    QCommandLineParser parser;
    describe(parser);
    // parse() only reports a failure, where process() would print and exit itself; this keeps the
    // message and status in refuse().
    if (!parser.parse(QCoreApplication::arguments()))
        refuse(parser.errorText());
    // Help and version come before the checks below, so "--help extra" still prints the help.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(EXIT_SUCCESS);
    if (versionAsked(parser))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        refuse(QStringLiteral("takes no arguments, but was given '%1'").arg(parser.positionalArguments().first()));
    if (const std::optional<QString> why = missingDisplay(parser)) {
        std::fprintf(stderr, "rv7316e-tool: %s\n", why->toLocal8Bit().constData());
        std::exit(EXIT_FAILURE);
    }
}

void answerHelpAll(const QApplication& app)
{
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
}

}  // namespace rv

// rv7316e-cli: the RV7316E sensor from a terminal or a script. Qt Core and
// Qt SerialPort only: it needs no display.

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "process/standard_descriptors.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (!rv::OpenStandardDescriptors())
        return rv::cli::kExitUsage;
#ifdef SIGPIPE
    // A reader that went away is an EPIPE the records' output ends on, with
    // the summary and the log complete, rather than a silent death.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rv7316e-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RV_VERSION));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const rv::cli::ParsedCommandLine parsed = rv::cli::ParseCommandLine(arguments);
    if (!parsed.options) {
        std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
        if (!parsed.error.isEmpty())
            std::fputs((parsed.error + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        return parsed.exitCode;
    }
    return rv::cli::RunCommand(*parsed.options);
}

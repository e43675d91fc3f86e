// rv7316e-cli: the RV7316E sensor from a terminal or a script. Qt Core and
// Qt SerialPort only: it needs no display.

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "process/journal_stream.h"
#include "process/standard_descriptors.h"

#include <QCoreApplication>
#include <QtGlobal>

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
    // Qt's own event loop rather than GLib's: GLib wakes its loop through
    // an eventfd (a write and a read) each time a socket is watched or no
    // longer watched, twice a poll over a gateway, where Qt's loop only
    // rebuilds its list of descriptors. The choice is the program's, not
    // its children's: unset again once the loop is made.
    const bool chooseLoop = !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (chooseLoop)
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    if (chooseLoop)
        qunsetenv("QT_NO_GLIB");
    QCoreApplication::setApplicationName(QStringLiteral("rv7316e-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RV_VERSION));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const rv::cli::ParsedCommandLine parsed = rv::cli::ParseCommandLine(arguments);
    if (!parsed.options) {
        std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
        if (!parsed.error.isEmpty())
            std::fputs(rv::StandardErrorLine(rv::StandardErrorIsTheJournal(), rv::JournalPriority::Error, {},
                                             parsed.error.toLocal8Bit().toStdString())
                           .c_str(),
                       stderr);
        return parsed.exitCode;
    }
    return rv::cli::RunCommand(*parsed.options);
}

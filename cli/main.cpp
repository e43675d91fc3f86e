// rv7316e-cli: the RV7316E sensor from a terminal or a script. Qt Core and
// Qt SerialPort only: it needs no display.

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "process/journal_stream.h"
#ifdef __linux__
#include "process/poll_event_dispatcher.h"
#endif
#include "process/standard_descriptors.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    if (!rv::OpenStandardDescriptors())
        return rv::cli::kExitUsage;
#ifdef SIGPIPE
    // A reader that went away is an EPIPE the records' output ends on, with
    // the summary and the log complete, rather than a silent death.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef __linux__
    // A lean event loop: Qt's own dispatcher spends more on each pass (its
    // notifier hash, its descriptor array rebuilt, its timer list) than the
    // program does on a poll, and GLib's wakes itself through an eventfd
    // each time a socket is watched or no longer watched.
    if (std::unique_ptr<rv::PollEventDispatcher> dispatcher = rv::PollEventDispatcher::make())
        QCoreApplication::setEventDispatcher(dispatcher.release());  // the application owns it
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
            std::fputs(rv::StandardErrorLine(rv::StandardErrorIsTheJournal(), rv::JournalPriority::Error, {},
                                             parsed.error.toLocal8Bit().toStdString())
                           .c_str(),
                       stderr);
        return parsed.exitCode;
    }
    return rv::cli::RunCommand(*parsed.options);
}

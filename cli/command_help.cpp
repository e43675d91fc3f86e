/*
 * Composes the text of --help from the command table and a QCommandLineParser's own listing.
 * CommandList and CommandNames walk the table, so a new command appears in both without a change
 * here, and HelpText frames the parser's listing with a usage line and the exit statuses.
 */
#include "cli/command_help.h"

namespace rv::cli {

namespace {

// Kept by hand beside ExitCode: a status added or changed there needs its line here.
const QString kExitStatus = QStringLiteral(
    "Exit status:\n"
    "  0  success\n"
    "  1  usage: a bad command line or option value (also: poll's --csv file\n"
    "     cannot be opened, is not a regular file, holds other columns or is\n"
    "     being written by another program)\n"
    "  2  no reply\n"
    "  3  a bad reply or a Modbus exception reply (also: several sensors\n"
    "     answered the common address 250 at once, or address set's new\n"
    "     address is taken)\n"
    "  4  the port cannot be opened (missing, busy, no permission; a gateway\n"
    "     that refuses or does not answer within 3 s) or went away\n"
    "  5  the sensor holds another value than was written\n"
    "  6  the log or an output could not be written (a --csv row, poll's\n"
    "     spool, standard output)\n"
    "  7  the MQTT broker refused poll's login, or its TLS handshake failed,\n"
    "     before a first connection\n");

// Where a command's summary starts in the list, as Qt's own option list
// aligns its descriptions; a longer syntax puts it on the next line.
constexpr qsizetype kSummaryColumn = 29;

}  // namespace

QString CommandList(std::span<const CommandEntry> table)
{
    QString text = QStringLiteral("Commands:\n");
    for (const CommandEntry& command : table) {
        for (const SummaryLine& line : command.summary) {
            QString entry = QStringLiteral("  ") + line.syntax;
            // "  read" has 6 characters and is padded to 29; "  set scale|offset|max|min VALUE"
            // has 32 and breaks the line. A length of exactly 29 breaks too, as padding would
            // leave no gap.
            if (entry.size() < kSummaryColumn)
                entry = entry.leftJustified(kSummaryColumn);
            else
                entry += QLatin1Char('\n') + QString(kSummaryColumn, QLatin1Char(' '));
            text += entry + line.what + QLatin1Char('\n');
        }
    }
    return text + QStringLiteral("Each command takes --help.\n");
}

QString CommandNames(std::span<const CommandEntry> table)
{
    QString names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The last name gets " or " before it, the middle ones a comma; a single name gets
        // neither.
        if (i > 0)
            names += i + 1 == table.size() ? QStringLiteral(" or ") : QStringLiteral(", ");
        names += table[i].name;
    }
    return names;
}

QString HelpText(const QString& usage, const QString& description, const QCommandLineParser& parser,
                 const QString& more)
{
    // Qt's own usage line names the program file and knows nothing of
    // commands: ours replaces it.
    QString body = parser.helpText();
    // Without a line break indexOf gives -1, and mid(0) keeps the whole text.
    body = body.mid(body.indexOf(QLatin1Char('\n')) + 1);
    if (!more.isEmpty())
        body += QLatin1Char('\n') + more;
    // The places are filled in one pass, so a percent sign in the description, as in "moisture %",
    // stays as it is.
    return QStringLiteral("Usage: %1 %2\n%3%4\n%5").arg(kProgram, usage, description, body, kExitStatus);
}

}  // namespace rv::cli

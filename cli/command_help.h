#pragma once

#include "cli/command_table.h"

#include <QCommandLineParser>
#include <QString>

namespace rv::cli {

inline const QString kProgram = QStringLiteral("rv7316e-cli");

// The program's --help list of commands, from the table.
QString CommandList(std::span<const CommandEntry> table);

// The commands' names as one phrase: "read, set, address, scan or poll".
QString CommandNames(std::span<const CommandEntry> table);

// A --help text: the usage line, the description, the options and
// arguments as the parser lists them, more text, and the exit status.
QString HelpText(const QString& usage, const QString& description, const QCommandLineParser& parser,
                 const QString& more = {});

}  // namespace rv::cli

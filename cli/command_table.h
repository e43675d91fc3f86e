#pragma once

#include "cli/cli_options.h"
#include "cli/option_checks.h"
#include "options/option_row.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace rv::cli {

// What a command's own steps read and fill: its command line as parsed,
// the options built so far and the checks that gather what is wrong.
struct CommandLineState {
    const QCommandLineParser& parser;
    CliOptions& options;
    OptionChecks& check;
};

// An option one command takes, besides those every command takes: its row
// in the option table and what reads its value.
struct OptionEntry {
    // Takes the option's value (empty for a flag) when it is given, in
    // the range its row gives; none when the command's finish reads the
    // option itself.
    using Take = void (*)(const options::OptionRow& row, const QString& value, CommandLineState& state);

    OptionEntry(options::OptionRow optionRow, Take optionTake) : row(std::move(optionRow)), take(optionTake) {}
    OptionEntry(QStringList names, QString description, QString valueName, Take optionTake)
        : row{std::move(names), std::move(valueName), std::move(description)}, take(optionTake)
    {
    }

    options::OptionRow row;
    Take take = nullptr;
};

// A positional argument, as --help shows it.
struct ArgumentEntry {
    QString name;
    QString description;
    QString syntax;  // empty: the name
};

// A line of the program's own --help list of commands.
struct SummaryLine {
    QString syntax;
    QString what;
};

// One command, described once: the program's --help lists it from here,
// its own --help and its parsing are built from here.
struct CommandEntry {
    QString name;
    Command command;
    QString usage;  // after the program's name
    QString description;
    std::vector<SummaryLine> summary;
    std::vector<OptionEntry> options;  // in the order --help lists them
    std::vector<ArgumentEntry> arguments{};  // none: any argument is refused
    // The arguments may be negative numbers, which would read as options.
    bool negativeArguments = false;
    // Options whose value may be left out (name without dashes, and the
    // value it then has).
    std::vector<options::OptionalValue> optionalValues{};
    // Transaction settings the command has unless --timeout or --retries
    // says otherwise.
    std::optional<std::chrono::milliseconds> defaultTimeout{};
    std::optional<int> defaultRetries{};
    // The arguments and the options read together, after every option's
    // take; none when there is nothing more to check.
    void (*finish)(const QStringList& arguments, CommandLineState& state) = nullptr;
};

// Every command, in the order the program's --help lists them.
std::span<const CommandEntry> CommandTable();

const CommandEntry* FindCommand(const QString& name);

}  // namespace rv::cli

/*
 * Turns option rows into Qt command-line options, finds rows by name and fills left-out values
 * into an argument list.
 */
#include "options/option_row.h"

namespace rv::options {

QCommandLineOption ToCommandLineOption(const OptionRow& row)
{
    return row.valueName.isEmpty() ? QCommandLineOption(row.names, row.help)
                                   : QCommandLineOption(row.names, row.help, row.valueName);
}

const OptionRow* FindOptionRow(std::span<const OptionRow> rows, QStringView name)
{
    // Only the first name is compared; the result points into the caller's rows and lives no
    // longer than they do.
    for (const OptionRow& row : rows)
        if (row.names.constFirst() == name)
            return &row;
    return nullptr;
}

void AddOptionRows(QCommandLineParser& parser, std::span<const OptionRow> rows)
{
    for (const OptionRow& row : rows)
        parser.addOption(ToCommandLineOption(row));
}

QStringList WithOptionalValues(const QStringList& arguments, std::span<const OptionalValue> optional)
{
    QStringList filled;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        filled.push_back(arguments[i]);
        for (const auto& [name, value] : optional) {
            // An argument --name=value equals neither form and passes unchanged; a next argument
            // such as -5 counts as an option, so the default goes in before it.
            const bool named = arguments[i] == QLatin1String("--") + name || arguments[i] == QLatin1String("-") + name;
            if (named && (i + 1 == arguments.size() || arguments[i + 1].startsWith(QLatin1Char('-'))))
                filled.push_back(value);
        }
    }
    return filled;
}

}  // namespace rv::options

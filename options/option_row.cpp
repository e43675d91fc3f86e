#include "options/option_row.h"

namespace rv::options {

QCommandLineOption ToCommandLineOption(const OptionRow& row)
{
    return row.valueName.isEmpty() ? QCommandLineOption(row.names, row.help)
                                   : QCommandLineOption(row.names, row.help, row.valueName);
}

const OptionRow* FindOptionRow(std::span<const OptionRow> rows, QStringView name)
{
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

}  // namespace rv::options

#pragma once

#include "framing/whole_number.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace rv::options {

// The language a program's --help and messages are written in.
enum class HelpLanguage { English, Chinese };

// One option as a program declares it: its names, what --help shows, and
// the whole numbers it takes when it takes one. Each program reads the
// value and says what is wrong in its own words.
struct OptionRow {
    QStringList names;
    QString valueName;  // empty: a flag
    QString help;
    std::optional<WholeRange> range{};
};

QCommandLineOption ToCommandLineOption(const OptionRow& row);

// The row whose first name is name; none when there is none.
const OptionRow* FindOptionRow(std::span<const OptionRow> rows, QStringView name);

// Adds the rows' options, in order.
void AddOptionRows(QCommandLineParser& parser, std::span<const OptionRow> rows);

}  // namespace rv::options

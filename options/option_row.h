#pragma once

#include "framing/whole_number.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <utility>
#include <vector>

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

// An option and the value it takes when its value is left out.
using OptionalValue = std::pair<QString, QString>;

// The arguments with each left-out value filled in: an option of optional
// whose next argument is another option, or who is last, gets its value.
// QCommandLineParser has no options with optional values.
QStringList WithOptionalValues(const QStringList& arguments, std::span<const OptionalValue> optional);

}  // namespace rv::options

/*
 * Feeds a small table of option rows to a QCommandLineParser and parses a made-up command line,
 * then looks rows up in the same table by name.
 */
#include "options/option_row.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using rv::options::OptionRow;

const std::vector<OptionRow> kRows{
    {{QStringLiteral("h"), QStringLiteral("help")}, {}, QStringLiteral("Show this help.")},
    {{QStringLiteral("interval")}, QStringLiteral("MS"), QStringLiteral("Poll every MS."), rv::WholeRange{1, 10}},
};

// A row without a value name is a flag: the word after it stays an argument.
TEST(OptionRows, FlagTakesNoValueAndValueOptionTakesOne)
{
    QCommandLineParser parser;
    rv::options::AddOptionRows(parser, kRows);
    ASSERT_TRUE(parser.parse({QStringLiteral("prog"), QStringLiteral("--help"), QStringLiteral("word"),
                              QStringLiteral("--interval"), QStringLiteral("5")}));
    // Given as --help and asked for as h: both names of a row must belong to one option.
    EXPECT_TRUE(parser.isSet(QStringLiteral("h")));
    EXPECT_EQ(parser.positionalArguments(), QStringList{QStringLiteral("word")});
    EXPECT_EQ(parser.value(QStringLiteral("interval")), QStringLiteral("5"));
    EXPECT_TRUE(parser.helpText().contains(QStringLiteral("--interval <MS>")));
}

TEST(OptionRows, FindsARowByItsFirstNameOnly)
{
    const OptionRow* interval = rv::options::FindOptionRow(kRows, u"interval");
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->range->highest, 10);
    // The row's first name is h, so its second name, help, finds nothing, just like count, which
    // is in no row.
    EXPECT_EQ(rv::options::FindOptionRow(kRows, u"help"), nullptr);
    EXPECT_EQ(rv::options::FindOptionRow(kRows, u"count"), nullptr);
}

}  // namespace

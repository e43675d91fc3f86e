/*
 * Checks the table of publishing options in its two help languages, English and Chinese. The tests
 * run for each language pin the exact names and the language of the help texts. A last test lays
 * the two tables side by side, row by row, and holds the range of offline-after against the
 * constant the publishing code defines.
 */
#include "options/publishing_rows.h"

#include "publish/publish_option_values.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using rv::options::HelpLanguage;
using rv::options::OptionRow;
using rv::options::PublishingRows;

// True from one CJK ideograph on, so Latin names and units within a Chinese text do no harm.
bool hasChinese(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

class PublishingRowsIn : public testing::TestWithParam<HelpLanguage> {};

// Scripts and service files name these options: a renamed or lost one
// breaks them in both programs at once.
TEST_P(PublishingRowsIn, NamesTheOptionsScriptsUse)
{
    // The names are joined in table order and compared as a list, so moving a row fails as well as
    // renaming one.
    QStringList names;
    for (const OptionRow& row : PublishingRows(GetParam()))
        names += row.names;
    EXPECT_EQ(names, (QStringList{QStringLiteral("mqtt"), QStringLiteral("mqtt-ca"), QStringLiteral("mqtt-topic"),
                                  QStringLiteral("line"), QStringLiteral("mqtt-user"), QStringLiteral("mqtt-password-file"),
                                  QStringLiteral("offline-after"), QStringLiteral("ha-discovery"),
                                  QStringLiteral("spool"), QStringLiteral("spool-max")}));
}

TEST_P(PublishingRowsIn, HelpIsInTheProgramsLanguageAndEveryOptionTakesAValue)
{
    for (const OptionRow& row : PublishingRows(GetParam())) {
        EXPECT_FALSE(row.valueName.isEmpty()) << row.names.constFirst().toStdString();
        // Works both ways: an English text with an ideograph fails, and so does a Chinese one
        // without.
        EXPECT_EQ(hasChinese(row.help), GetParam() == HelpLanguage::Chinese) << row.names.constFirst().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, PublishingRowsIn, testing::Values(HelpLanguage::English, HelpLanguage::Chinese),
                         [](const auto& language) {
                             return language.param == HelpLanguage::English ? std::string("English") : std::string("Chinese");
                         });

// The two programs' options mean the same: only the help differs.
TEST(PublishingRows, LanguagesShareNamesValueNamesAndRanges)
{
    const std::vector<OptionRow> english = PublishingRows(HelpLanguage::English);
    const std::vector<OptionRow> chinese = PublishingRows(HelpLanguage::Chinese);
    // Must stop the test here, as the loop indexes both tables by the size of the first.
    ASSERT_EQ(english.size(), chinese.size());
    for (std::size_t i = 0; i < english.size(); ++i) {
        EXPECT_EQ(english[i].names, chinese[i].names);
        EXPECT_EQ(english[i].valueName, chinese[i].valueName);
        EXPECT_EQ(english[i].range.has_value(), chinese[i].range.has_value());
    }
    const OptionRow* offlineAfter = rv::options::FindOptionRow(english, u"offline-after");
    ASSERT_NE(offlineAfter, nullptr);
    // The range is optional, and the lines below read through it.
    ASSERT_TRUE(offlineAfter->range);
    EXPECT_EQ(offlineAfter->range->lowest, rv::publish::kOfflineAfterRange.lowest);
    EXPECT_EQ(offlineAfter->range->highest, rv::publish::kOfflineAfterRange.highest);
}

}  // namespace

// Qt's own texts in the tool's language: message box buttons and the text
// boxes' context menu, whatever the system's locale.

#include "app/application_setup.h"
#include "app/qt_translation.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each call builds a new box, so the text comes from the translators installed at that moment.
// Tests call it before and after an install to see what changed.
QString okButtonText()
{
    const QMessageBox box(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}

QStringList contextMenuTexts()
{
    QLineEdit box;
    // The caller owns this menu. Declared after box, the pointer deletes it first, while the line
    // edit its actions work on still exists.
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

QApplication& application()
{
    // The cast gives null unless a QApplication, not a bare QCoreApplication, was made before the
    // tests run, and the result is dereferenced unchecked.
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

TEST(QtTranslation, TheToolsSetUpShowsQtsTextsInChineseOnAnEnglishSystem)
{
    // With an English default locale the Chinese texts below can come only from the setup call,
    // not from the system.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    rv::setUpApplication(application());

    EXPECT_EQ(okButtonText(), QStringLiteral("确定"));
    const QString menu = contextMenuTexts().join(u'|');
    EXPECT_TRUE(menu.contains(QStringLiteral("复制"))) << menu.toStdString();
    EXPECT_TRUE(menu.contains(QStringLiteral("全选"))) << menu.toStdString();
}

TEST(QtTranslation, AMissingTranslationChangesNothing)
{
    // The texts are compared with what they were just before, not with fixed words, so the test
    // holds whether or not an earlier test installed a translation.
    const QString okBefore = okButtonText();
    const QStringList menuBefore = contextMenuTexts();
    const QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());

    EXPECT_EQ(rv::installQtChineseTranslation(application(), empty.path()), nullptr);

    EXPECT_EQ(okButtonText(), okBefore);
    EXPECT_EQ(contextMenuTexts(), menuBefore);
}

TEST(QtTranslation, IsFoundWhereQtKeepsItsTranslations)
{
    QTranslator* translator = rv::installQtChineseTranslation(application());
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(translator->parent(), &application());
    EXPECT_EQ(translator->language(), QStringLiteral("zh_CN"));
    // Taken out and deleted here, since its parent, the application, would otherwise keep it
    // installed for the tests that follow.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// A deployed folder on Windows has the catalogue windeployqt merges.
TEST(QtTranslation, TakesTheMergedCatalogueWhenTheModulesFileIsMissing)
{
    const QTemporaryDir deployed;
    ASSERT_TRUE(deployed.isValid());
    const QString qtbase = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    // Only the merged name exists in this folder; filePath() below proves that it was the one
    // loaded.
    ASSERT_TRUE(QFile::copy(qtbase, deployed.filePath(QStringLiteral("qt_zh_CN.qm"))));

    QTranslator* translator = rv::installQtChineseTranslation(application(), deployed.path());
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(translator->filePath(), deployed.filePath(QStringLiteral("qt_zh_CN.qm")));
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

}  // namespace

#pragma once

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace rv {

// Qt's own texts (the buttons of message boxes, the text boxes' context
// menu) in Simplified Chinese like every other text of the package, whatever
// the system's locale: installs qtbase_zh_CN.qm from directory on app, or
// qt_zh_CN.qm, the catalogue windeployqt merges the modules' files into.
// Returns the installed translator, owned by app, or nullptr when neither
// file is there or readable; Qt's texts then stay as they are.
QTranslator* installQtChineseTranslation(
    QCoreApplication& app, const QString& directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

}  // namespace rv

#include "app/application_setup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

namespace rv {

// Every text the operator sees is Simplified Chinese. Prefer a CJK face so no
// character depends on fontconfig's fallback choice; the form is laid out for
// 9 point text.
void useChineseFont(QApplication& app)
{
    const QString family = QStringLiteral("Noto Sans CJK SC");
    if (!QFontDatabase::hasFamily(family))
        return;
    QFont font = app.font();
    font.setFamily(family);
    font.setPointSize(9);
    app.setFont(font);
}

void useQtChineseTranslation(QApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

void setUpApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("rv7316e-tool"));
    QApplication::setApplicationVersion(QStringLiteral(RV_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tarvo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tarvo.RV7316ETool"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/rv7316e-tool.png")));
    useChineseFont(app);
}

}  // namespace rv

#include "app/application_setup.h"

#include "app/qt_translation.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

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

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("rv7316e-tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RV_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvo"));
}

void setUpDisplayConnection()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

void setUpApplication(QApplication& app)
{
    nameApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tarvo.rv7316e_tool"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/rv7316e-tool.png")));
    useChineseFont(app);
    installQtChineseTranslation(app);
}

}  // namespace rv

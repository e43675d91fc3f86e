/*
 * Installs a translator only once one of two catalogues has loaded.
 */
#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

namespace rv {

QTranslator* installQtChineseTranslation(QCoreApplication& app, const QString& directory)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), directory)
        && !translator->load(QStringLiteral("qt_zh_CN"), directory))
        return nullptr;
    // From here app deletes the translator, so the unique_ptr must give it up below.
    translator->setParent(&app);
    QCoreApplication::installTranslator(translator.get());
    return translator.release();
}

}  // namespace rv

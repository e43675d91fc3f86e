#include "console/qt_message_boxes.h"

#include "console/console_texts.h"
#include "console/qstring_conversion.h"

#include <QMessageBox>

namespace rv {

void QtMessageBoxes::information(const QString& text)
{
    // Validation messages have no title of their own; the application's title
    // is the window's.
    QMessageBox box(QMessageBox::NoIcon, toQString(texts::kWindowTitle), text, QMessageBox::Ok, m_owner);
    box.exec();
}

void QtMessageBoxes::warning(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, m_owner);
    box.exec();
}

}  // namespace rv

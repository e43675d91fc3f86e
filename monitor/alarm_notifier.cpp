/*
 * Shows one tray message per call, creating the icon when first needed and keeping it, as the
 * window's child, for later calls.
 */
#include "monitor/alarm_notifier.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace rv {

void AlarmNotifier::notify(const QString& text)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(m_window->windowIcon(), m_window);
        m_tray->setToolTip(m_window->windowTitle());
        m_tray->show();
    }
    m_tray->showMessage(QStringLiteral("土壤水分报警"), text, QSystemTrayIcon::Warning);
}

}  // namespace rv

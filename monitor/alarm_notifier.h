#pragma once

#include <QString>

class QSystemTrayIcon;
class QWidget;

namespace rv {

// An alarm's start as a desktop notification, on desktops with a system
// tray (none without one); the tray icon is made at the first.
class AlarmNotifier {
public:
    // The window whose icon and title the tray takes, and which owns it.
    explicit AlarmNotifier(QWidget* window) : m_window(window) {}

    void notify(const QString& text);

private:
    QWidget* m_window;
    QSystemTrayIcon* m_tray = nullptr;
};

}  // namespace rv

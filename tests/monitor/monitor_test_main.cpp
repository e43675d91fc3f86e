#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Widget tests run without a display, and keep the sensors' names and
// thresholds (QSettings) in a folder of their own, never the user's.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    if (!settings.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("rv7316e-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("monitor_tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Declares the options the window programs share and judges from the options and the environment
 * whether a window can be opened. The functions work on the caller's parser: the add functions
 * must run before it parses, the queries after. No display is contacted, so a set variable counts
 * even if no server answers.
 */
#include "app/window_command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace rv {

namespace {

QCommandLineOption hidden(const QString& name, const QString& valueName = {})
{
    QCommandLineOption option(name, QString(), valueName);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

}  // namespace

void addQtWindowOptions(QCommandLineParser& parser)
{
    // The options QGuiApplication and QApplication document, with and
    // without a value.
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                             "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "style",
                             "stylesheet", "display", "geometry", "title"})
        parser.addOption(hidden(QString::fromLatin1(name), QStringLiteral("value")));
    // These are flags: given a value name, they would swallow the next argument.
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"})
        parser.addOption(hidden(QString::fromLatin1(name)));
    // Qt reads them with one dash, as -platform offscreen.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

void addVersionOptions(QCommandLineParser& parser)
{
    // Qt's addVersionOption() would claim -v itself and show it in the help. Without it process()
    // does not answer --version, so callers ask versionAsked().
    parser.addOption(QCommandLineOption({QStringLiteral("V"), QStringLiteral("version")},
                                        QCoreApplication::translate("QCommandLineParser", "Displays version information.")));
    parser.addOption(hidden(QStringLiteral("v")));
}

bool versionAsked(const QCommandLineParser& parser)
{
    return parser.isSet(QStringLiteral("version")) || parser.isSet(QStringLiteral("v"));
}

std::optional<QString> missingDisplay(const QCommandLineParser& parser)
{
    // The option wins over the environment variable.
    QString platforms = parser.value(QStringLiteral("platform"));
    if (platforms.isEmpty())
        platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool x11 = qEnvironmentVariableIsSet("DISPLAY") || parser.isSet(QStringLiteral("display"));
    const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    // Nothing named: Qt tries Wayland, then X11. A list ("wayland;xcb") is
    // tried in order, so one platform that can start is enough.
    if (platforms.isEmpty())
        platforms = QStringLiteral("wayland;xcb");
    for (const QString& platform : platforms.split(u';', Qt::SkipEmptyParts)) {
        // A platform may carry parameters after a colon; only the part before it names the
        // platform.
        const QString name = platform.section(u':', 0, 0);
        // Platforms other than xcb and wayland* count as able to start. With only DISPLAY set,
        // "wayland;xcb" fails on wayland and passes on xcb; "offscreen" passes with neither
        // variable.
        if (name == u"xcb" ? x11 : name.startsWith(u"wayland") ? wayland : true)
            return std::nullopt;
    }
    return QStringLiteral("no display; set DISPLAY (or WAYLAND_DISPLAY), or run it under xvfb-run");
}

}  // namespace rv

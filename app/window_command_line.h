#pragma once

#include <QString>

#include <optional>

class QCommandLineParser;

namespace rv {

// What the window programs share on their command line, read before any
// display is opened so that --help, --version and a bad option work on a
// machine without one.

// Qt's own window options (-platform, -style, -reverse, ...), which the
// window's application takes out of the command line later; declared hidden
// so that a parser run before that application accepts them.
void addQtWindowOptions(QCommandLineParser& parser);

// "-v" as a hidden alias of --version, which the window programs have always
// accepted.
void addVersionOptions(QCommandLineParser& parser);
bool versionAsked(const QCommandLineParser& parser);

// Why a window cannot be opened with the platform the parser's -platform
// option or QT_QPA_PLATFORM names: an X11 or Wayland platform without its
// server's variable set. Nothing when one can be tried.
std::optional<QString> missingDisplay(const QCommandLineParser& parser);

}  // namespace rv

#pragma once

class QApplication;

namespace rv {

// rv7316e-tool's command line: --help and --version, and nothing else; the
// window itself takes no arguments.

// Prints the help or the version and exits with status 0 when the command
// line asks for either. Call it before the window's application exists:
// neither needs a display.
void answerHelpOrVersion(int argc, char* argv[]);

// Answers --help-all, which lists Qt's window options as well, and exits
// with a message and status 1 when the command line holds anything else
// than Qt's own options (-platform, -style, ...), which app has taken out of
// it by now.
void refuseOtherArguments(const QApplication& app);

}  // namespace rv

#pragma once

class QApplication;

namespace rv {

// rv7316e-tool's command line: --help and --version, Qt's own window
// options, and nothing else; the window itself takes no arguments.

// Read before the window's application exists, so that none of this needs a
// display: prints the help or the version and exits with status 0, or prints
// what is wrong (a bad option, an argument, no display to open the window
// on) with a hint and exits with status 1.
void readToolCommandLine(int argc, char* argv[]);

// Answers --help-all, which lists the window application's options as well
// and so waits for that application.
void answerHelpAll(const QApplication& app);

}  // namespace rv

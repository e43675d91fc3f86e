/*
 * Sends records to standard output's descriptor and allows a progress bar only when standard error
 * is a terminal.
 */
#include "cli/console.h"

#ifdef Q_OS_WIN
#include <io.h>
#define RV_ISATTY _isatty
#define RV_FILENO _fileno
#else
#include <unistd.h>
#define RV_ISATTY isatty
#define RV_FILENO fileno
#endif

namespace rv::cli {

Console::Console() : m_output(RV_FILENO(stdout)), m_progress(RV_ISATTY(RV_FILENO(stderr)) != 0) {}

}  // namespace rv::cli

#pragma once

#include "cli/cli_options.h"

namespace rv::cli {

// Opens the port, runs the command the options describe over it, writes
// its records to standard output and its diagnostics to standard error,
// and returns the exit status. SIGINT, SIGTERM and SIGHUP end the command
// with the port closed: poll with its summary and its own status, the
// others with 128 + the signal's number. Needs a QCoreApplication.
int RunCommand(const CliOptions& options);

}  // namespace rv::cli

#pragma once

#include "cli/cli_options.h"

namespace rv::cli {

// Opens the port, runs the command the options describe over it, writes
// its records to standard output and its diagnostics to standard error,
// and returns the exit status. Needs a QCoreApplication.
int RunCommand(const CliOptions& options);

}  // namespace rv::cli

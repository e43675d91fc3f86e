#pragma once

#include "cli/cli_options.h"

namespace rv::cli {

// rv7316e-cli ha-forget: a line's devices removed from Home Assistant on
// purpose; each config topic removed on standard output, one a line. The
// exit status: 0, also when nothing was found; 7 when the broker could not
// be reached or refused the login.
int RunHaForget(const CliOptions& options);

}  // namespace rv::cli

#pragma once

#include "cli/session.h"

namespace rv::cli {

// rv7316e-cli scan: address by address from --scan-from to --scan-to, one
// record for each sensor that answers, the summary on standard error; a
// stop signal ends it with the summary so far.
void RunScan(Session& session, const Finish& finish);

}  // namespace rv::cli

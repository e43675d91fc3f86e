#pragma once

namespace rv::cli {

class Session;

// rv7316e-cli poll: the log and the spool opened (their locks taken), then
// the port, then the run until its end, a signal or a failed sink; the
// summary on standard error. The exit status.
int RunPoll(Session& session);

}  // namespace rv::cli

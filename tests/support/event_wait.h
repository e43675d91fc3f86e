#pragma once

#include <functional>

namespace rv::testing {

// Pumps the event loop until the condition holds, at most timeoutMs, and
// says whether it held. The loop sleeps in the event dispatcher, so timers
// and a port's bytes are handled the moment they are due, as in the
// program; QTest::qWaitFor sleeps 10 ms between passes instead, which is
// enough to push a wire-paced reply past the next 50 ms poll.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace rv::testing

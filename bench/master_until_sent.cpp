/*
 * Alternates between draining the master's output and counting the log's replies, then stops the
 * master the same way whichever condition ended the loop.
 */
#include "master_until_sent.h"

#include "sim_process.h"

#include <csignal>

namespace rv::bench {

std::vector<std::chrono::steady_clock::time_point> RunUntilSent(testing::ChildProcess& master,
                                                                const std::string& log, std::size_t replies,
                                                                std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline && !master.waitForExit(std::chrono::milliseconds(0))) {
        // Reading the output is also the wait: a full pipe would stall it.
        master.readAll(std::chrono::milliseconds(200));
        if (testing::ReadSentTimes(log).size() >= replies)
            break;
    }
    master.sendSignal(SIGINT);
    // Drained once more, so output written on the way out cannot block the exit.
    master.readAll(std::chrono::seconds(5));
    master.waitForExit(std::chrono::seconds(10));
    // Read again after the end: replies may have been added since the last count, so the result
    // can exceed the number asked for.
    return testing::ReadSentTimes(log);
}

}  // namespace rv::bench

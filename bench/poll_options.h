#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace rv::bench {

// The command line of the benches that poll the simulator with
// rv7316e-cli, mbpoll beside it: [--polls N] [--interval MS] [--mbpoll PATH].
struct PollOptions {
    long polls = 0;
    long intervalMs = 50;
    std::string mbpoll;  // empty: no mbpoll run
};

// Runs bench with the options in arguments (argv without the program's
// name), `polls` polls unless they say otherwise, and returns its exit
// status. A bad command line (an unknown option, one without its value, a
// count that is not a whole number from 1) prints the usage and gives 2;
// an exception from bench is printed and gives 1.
int RunPollBench(std::string_view name, std::span<char* const> arguments, long polls,
                 const std::function<int(const PollOptions&)>& bench);

}  // namespace rv::bench

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rv::testing {

// What a program run to its end left behind: how it ended, and its
// standard output and standard error apart.
struct ProgramRun {
    std::optional<int> exitCode;  // none: it outlived the wait
    std::string output;
    std::string errors;
};

// Runs program to its end, waiting at most `wait` for its output to end and
// as long again for it to exit; standard error goes through a temporary file.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds wait);

// A run as a failed expectation shows it: the exit status, then both streams.
std::string Describe(const ProgramRun& run);

// text split into lines, without their newlines.
std::vector<std::string> LinesOf(const std::string& text);

}  // namespace rv::testing

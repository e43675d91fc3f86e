/*
 * Runs a program as a child and gathers its exit code and both output streams into one value for a
 * test to compare or print.
 */
#include "program_run.h"

#include "child_process.h"
#include "test_files.h"

#include <filesystem>
#include <sstream>

namespace rv::testing {

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds wait)
{
    // The name holds the program's file name and this process's id, so runs of one program within
    // a test process reuse the path, one after the other.
    const std::string errors = TempPath(std::filesystem::path(program).filename().string() + "_errors");
    ProgramRun run;
    {
        ChildProcess child(program, arguments, ChildProcess::Capture::StandardOutput, errors);
        // Output is drained before the exit is awaited, as a child stuck writing to a reader that
        // has stopped would not end.
        run.output = child.readAll(wait);
        run.exitCode = child.waitForExit(wait);
    }
    run.errors = ContentsOf(errors);
    std::filesystem::remove(errors);
    return run;
}

std::string Describe(const ProgramRun& run)
{
    return "exit " + (run.exitCode ? std::to_string(*run.exitCode) : std::string("none")) + "\nstdout:\n" +
           run.output + "stderr:\n" + run.errors;
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // A last line without a newline still counts: "a\nb" and "a\nb\n" both give a and b, and empty
    // text gives no lines.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace rv::testing

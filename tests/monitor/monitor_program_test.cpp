// The monitor as the operator starts it: --open of what is no regular file
// is refused at once with one line, never read or waited on.

#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

struct OpenRefusal {
    const char* name;
    std::function<std::string(const std::string& path)> prepare;  // the path to open
    const char* says;
};

void PrintTo(const OpenRefusal& row, std::ostream* out)
{
    *out << row.name;
}

class OpenRefusals : public testing::TestWithParam<OpenRefusal> {
protected:
    void TearDown() override { std::filesystem::remove_all(path); }

    const std::string path = rv::testing::TempPath("monitor_open");
};

TEST_P(OpenRefusals, EndWithOneLine)
{
    const std::string target = GetParam().prepare(path);
    // Refused before anything is read: well within this bound, which only
    // tells an end from a hang.
    const rv::testing::ProgramRun run = rv::testing::RunProgram(RV_MONITOR_PATH, {"--open", target}, 5s);
    EXPECT_EQ(run.exitCode, 1) << rv::testing::Describe(run);
    EXPECT_EQ(run.errors, "rv7316e-monitor: 无法打开记录 " + target + "：" + GetParam().says + "\n")
        << rv::testing::Describe(run);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenRefusals,
    testing::Values(OpenRefusal{"Folder",
                                [](const std::string& p) {
                                    std::filesystem::create_directory(p);
                                    return p;
                                },
                                "是目录，不是普通文件"},
                    OpenRefusal{"Fifo",
                                [](const std::string& p) {
                                    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
                                    return p;
                                },
                                "是命名管道，不是普通文件"},
                    OpenRefusal{"Device", [](const std::string&) { return std::string("/dev/null"); },
                                "是设备，不是普通文件"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

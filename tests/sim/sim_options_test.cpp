#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::sim::SimOptions;

rv::sim::ParsedOptions parse(std::vector<std::string_view> arguments)
{
    return rv::sim::ParseSimOptions(arguments);
}

TEST(SimOptions, DefaultsAreAFaultlessSensorAtAddressOne)
{
    const auto parsed = parse({});
    ASSERT_TRUE(parsed.options);
    const SimOptions& options = *parsed.options;
    EXPECT_EQ(options.sensor.address, 1);
    EXPECT_FALSE(options.sensor.drift);
    EXPECT_FALSE(options.pacing.wirePace);
    EXPECT_EQ(options.faults.corruptPercent, 0);
    EXPECT_EQ(options.faults.dropPercent, 0);
    EXPECT_EQ(options.faults.exceptionPercent, 0);
    EXPECT_EQ(options.faults.garbageBytes, 0U);
    EXPECT_FALSE(options.faults.faultyReplies);
    EXPECT_FALSE(options.vanishAfter);
    EXPECT_EQ(options.pacing.splitGap, 0ns);
    EXPECT_EQ(options.pacing.late, 0ns);
    EXPECT_TRUE(options.linkPath.empty());
    EXPECT_TRUE(options.logPath.empty());
}

struct OptionRow {
    const char* name;
    std::vector<std::string_view> arguments;
    std::function<bool(const SimOptions&)> holds;
};

// Test listings show the row's name instead of its bytes.
void PrintTo(const OptionRow& row, std::ostream* out)
{
    *out << row.name;
}

class SimOptionValues : public testing::TestWithParam<OptionRow> {};

TEST_P(SimOptionValues, Stored)
{
    const auto parsed = parse(GetParam().arguments);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(GetParam().holds(*parsed.options));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimOptionValues,
    testing::Values(
        OptionRow{"Address", {"--address", "250"}, [](const SimOptions& o) { return o.sensor.address == 250; }},
        OptionRow{"Link", {"--link", "/tmp/x"}, [](const SimOptions& o) { return o.linkPath == "/tmp/x"; }},
        OptionRow{"Log", {"--log", "-"}, [](const SimOptions& o) { return o.logPath == "-"; }},
        OptionRow{"Drift", {"--drift"}, [](const SimOptions& o) { return o.sensor.drift; }},
        OptionRow{"WirePace", {"--wire-pace"}, [](const SimOptions& o) { return o.pacing.wirePace; }},
        OptionRow{"Seed", {"--seed", "42"}, [](const SimOptions& o) { return o.faults.seed == 42; }},
        OptionRow{"CorruptFraction", {"--corrupt-crc", "12.5"}, [](const SimOptions& o) { return o.faults.corruptPercent == 12.5; }},
        OptionRow{"Drop", {"--drop", "100"}, [](const SimOptions& o) { return o.faults.dropPercent == 100; }},
        OptionRow{"Exception", {"--exception", "30"}, [](const SimOptions& o) { return o.faults.exceptionPercent == 30; }},
        OptionRow{"Garbage", {"--garbage", "4"}, [](const SimOptions& o) { return o.faults.garbageBytes == 4; }},
        OptionRow{"FaultsFor", {"--faults-for", "0"}, [](const SimOptions& o) { return o.faults.faultyReplies == 0U; }},
        OptionRow{"SplitGapSubMillisecond", {"--split-gap", "0.5"}, [](const SimOptions& o) { return o.pacing.splitGap == 500us; }},
        OptionRow{"Late", {"--late", "80"}, [](const SimOptions& o) { return o.pacing.late == 80ms; }},
        OptionRow{"VanishAfterZero", {"--vanish-after", "0"}, [](const SimOptions& o) { return o.vanishAfter == 0U; }},
        OptionRow{"Help", {"--help"}, [](const SimOptions& o) { return o.help; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimOptions, RefusesBadCommandLines)
{
    const std::vector<std::vector<std::string_view>> bad{
        {"--address", "0"},     {"--address", "251"},  {"--address", "x"},
        {"--drop", "101"},      {"--drop", "-1"},      {"--corrupt-crc", "5%"},
        {"--garbage", "-2"},    {"--late", "abc"},     {"--split-gap", "-1"},
        {"--link", ""},         {"--seed"},            {"--frobnicate"},
        {"--drift", "extra"},
    };
    for (const auto& arguments : bad) {
        const auto parsed = parse(arguments);
        EXPECT_FALSE(parsed.options) << arguments.front();
        EXPECT_FALSE(parsed.error.empty());
    }
}

}  // namespace

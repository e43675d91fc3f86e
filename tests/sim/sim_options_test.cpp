/*
 * Command lines are parsed into the simulator's options or refused with an error text. Accepted
 * ones run through a table in which each row brings its own check of the result, and refused ones
 * through a plain list. The tests share one helper that returns both the optional options and the
 * error, so the options must be found present before they are read. Exact error texts are pinned
 * only for a few bad numbers.
 */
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

// Takes the arguments without the program's name. They are views, so the text behind them must
// outlive their use; the callers here pass string literals.
rv::sim::ParsedOptions parse(std::vector<std::string_view> arguments)
{
    return rv::sim::ParseSimOptions(arguments);
}

// Keeps the order in which the sensors were set up, so a comparison also catches a sorted list: 9
// and 4 must stay 9 and 4.
std::vector<int> addressesOf(const SimOptions& options)
{
    std::vector<int> addresses;
    for (const auto& sensor : options.sensors)
        addresses.push_back(sensor.address);
    return addresses;
}

TEST(SimOptions, DefaultsAreAFaultlessSensorAtAddressOne)
{
    const auto parsed = parse({});
    // Ends the test on a refusal, because the empty optional would be dereferenced next.
    ASSERT_TRUE(parsed.options);
    const SimOptions& options = *parsed.options;
    ASSERT_EQ(options.sensors.size(), 1U);
    EXPECT_EQ(options.sensors[0].address, 1);
    EXPECT_FALSE(options.sensors[0].drift);
    EXPECT_FALSE(options.sensors[0].ignoreWrites);
    EXPECT_EQ(options.sensors[0].registers, rv::sim::kDefaultRegisters);
    EXPECT_FALSE(options.pacing.wirePace);
    EXPECT_EQ(options.faults.corruptPercent, 0);
    EXPECT_EQ(options.faults.dropPercent, 0);
    EXPECT_EQ(options.faults.exceptionPercent, 0);
    EXPECT_EQ(options.faults.garbageBytes, 0U);
    // Unset is not the same as zero, which --faults-for 0 stores. The same holds for vanishAfter.
    EXPECT_FALSE(options.faults.faultyReplies);
    EXPECT_FALSE(options.vanishAfter);
    EXPECT_EQ(options.pacing.splitGap, 0ns);
    EXPECT_EQ(options.pacing.late, 0ns);
    // Zero means no babble. It can only be had by leaving the option out, as --babble 0 is
    // refused.
    EXPECT_EQ(options.noise.every, 0ns);
    EXPECT_TRUE(options.linkPath.empty());
    EXPECT_TRUE(options.logPath.empty());
}

struct OptionRow {
    const char* name;
    std::vector<std::string_view> arguments;
    // A check instead of a full set of expected options, so a row names just the fields it guards.
    // It may index the sensors directly, provided its arguments ask for that many.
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
    // Prints the parser's reason if the line is refused, and keeps the row's check from reading
    // options that are not there.
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(GetParam().holds(*parsed.options));
}

// One --address with a count sets the first of a run: 248 and 3 give 248, 249 and 250. Repeating
// --address lists the sensors one by one, and a count beside it must then agree: two addresses
// pass with --sensors 2 and are refused with 3. An option for the sensors also reaches those that
// a later --sensors adds, as in the row with --ignore-writes.
INSTANTIATE_TEST_SUITE_P(
    Table, SimOptionValues,
    testing::Values(
        OptionRow{"Address", {"--address", "250"}, [](const SimOptions& o) { return o.sensors.size() == 1 && o.sensors[0].address == 250; }},
        OptionRow{"SensorsFromOne", {"--sensors", "3"}, [](const SimOptions& o) { return addressesOf(o) == std::vector<int>{1, 2, 3}; }},
        OptionRow{"SensorsFromAddress", {"--address", "248", "--sensors", "3"}, [](const SimOptions& o) { return addressesOf(o) == std::vector<int>{248, 249, 250}; }},
        OptionRow{"RepeatedAddress", {"--address", "9", "--address", "4"}, [](const SimOptions& o) { return addressesOf(o) == std::vector<int>{9, 4}; }},
        OptionRow{"RepeatedAddressWithItsCount", {"--address", "9", "--address", "4", "--sensors", "2"}, [](const SimOptions& o) { return addressesOf(o) == std::vector<int>{9, 4}; }},
        OptionRow{"EachSensorItsOwnValues", {"--sensors", "2"}, [](const SimOptions& o) {
            // The second sensor's moisture is 100 above the default of 3456 and its voltage
            // differs too, so the replies of the two can be told apart.
            return o.sensors[0].registers == rv::sim::kDefaultRegisters && o.sensors[1].registers[rv::sim::kMoisture] == 3556 &&
                   o.sensors[1].registers[rv::sim::kVoltage] == 101; }},
        OptionRow{"IgnoreWritesOnEverySensor", {"--ignore-writes", "--sensors", "2"}, [](const SimOptions& o) { return o.sensors[0].ignoreWrites && o.sensors[1].ignoreWrites; }},
        OptionRow{"Link", {"--link", "/tmp/x"}, [](const SimOptions& o) { return o.linkPath == "/tmp/x"; }},
        OptionRow{"Log", {"--log", "-"}, [](const SimOptions& o) { return o.logPath == "-"; }},
        OptionRow{"Drift", {"--drift"}, [](const SimOptions& o) { return o.sensors[0].drift; }},
        OptionRow{"ScriptedMoisture", {"--sensors", "2", "--script-moisture", "2=21,19.5,20"}, [](const SimOptions& o) {
            // The number before the equals sign picks the sensor. The values are percentages and
            // are stored in hundredths, so 19.5 becomes 1950.
            return o.sensors[0].moistureScript.empty() && o.sensors[1].moistureScript == std::vector<std::uint16_t>{2100, 1950, 2000}; }},
        OptionRow{"WirePace", {"--wire-pace"}, [](const SimOptions& o) { return o.pacing.wirePace; }},
        OptionRow{"Seed", {"--seed", "42"}, [](const SimOptions& o) { return o.faults.seed == 42; }},
        OptionRow{"CorruptFraction", {"--corrupt-crc", "12.5"}, [](const SimOptions& o) { return o.faults.corruptPercent == 12.5; }},
        OptionRow{"Drop", {"--drop", "100"}, [](const SimOptions& o) { return o.faults.dropPercent == 100; }},
        OptionRow{"Exception", {"--exception", "30"}, [](const SimOptions& o) { return o.faults.exceptionPercent == 30; }},
        OptionRow{"Garbage", {"--garbage", "4"}, [](const SimOptions& o) { return o.faults.garbageBytes == 4; }},
        OptionRow{"FaultsFor", {"--faults-for", "0"}, [](const SimOptions& o) { return o.faults.faultyReplies == 0U; }},
        OptionRow{"SplitGapSubMillisecond", {"--split-gap", "0.5"}, [](const SimOptions& o) { return o.pacing.splitGap == 500us; }},
        OptionRow{"Late", {"--late", "80"}, [](const SimOptions& o) { return o.pacing.late == 80ms; }},
        OptionRow{"Babble", {"--babble", "1"}, [](const SimOptions& o) { return o.noise.every == 1ms; }},
        OptionRow{"BabbleTakesItsSeed", {"--babble", "3", "--seed", "7"}, [](const SimOptions& o) { return o.noise.seed == 7U; }},
        OptionRow{"Flood", {"--flood"}, [](const SimOptions& o) { return o.noise.flood; }},
        OptionRow{"VanishAfterZero", {"--vanish-after", "0"}, [](const SimOptions& o) { return o.vanishAfter == 0U; }},
        OptionRow{"TransparentListenerOnLoopback", {"--tcp-listen", "4001"}, [](const SimOptions& o) {
            // The listener is optional, so it is tested before its fields are read. A port alone
            // listens on the loopback address.
            return o.listen && !o.listen->modbusTcp && o.listen->host == "127.0.0.1" && o.listen->port == 4001; }},
        OptionRow{"ModbusTcpListenerOnAnyPort", {"--mbtcp-listen", "0"}, [](const SimOptions& o) {
            // Port 0 is valid here, as it asks the system for a free port.
            return o.listen && o.listen->modbusTcp && o.listen->port == 0; }},
        OptionRow{"ListenerOnAHost", {"--tcp-listen", "0.0.0.0:502"}, [](const SimOptions& o) {
            return o.listen && o.listen->host == "0.0.0.0" && o.listen->port == 502; }},
        OptionRow{"ListenerOnIpv6", {"--mbtcp-listen", "[::1]:1502"}, [](const SimOptions& o) {
            // The brackets part the colons of the address from the one before the port, and they
            // are not kept in the host.
            return o.listen && o.listen->host == "::1" && o.listen->port == 1502; }},
        OptionRow{"Help", {"--help"}, [](const SimOptions& o) { return o.help; }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SimOptions, NonFiniteValuesSaySo)
{
    // A NaN compares false with every limit, so a check such as "less than zero" lets it through;
    // it needs a test of its own. Text that is no number at all gets the shorter message.
    EXPECT_EQ(parse({"--late", "nan"}).error, "invalid value for --late: nan is not a finite number");
    EXPECT_EQ(parse({"--drop", "inf"}).error, "invalid value for --drop: inf is not a finite number");
    EXPECT_EQ(parse({"--late", "x"}).error, "invalid value for --late: x");
}

TEST(SimOptions, RefusesBadCommandLines)
{
    // Several entries lie one step outside what is accepted: address 251, a share of 101 percent,
    // port 65536. Others join options that are valid alone: three sensors from 249 would reach
    // 251, an address may not occur twice, and a listener goes with neither a second listener nor
    // a link.
    const std::vector<std::vector<std::string_view>> bad{
        {"--address", "0"},     {"--address", "251"},  {"--address", "x"},
        {"--drop", "101"},      {"--drop", "-1"},      {"--corrupt-crc", "5%"},
        {"--garbage", "-2"},    {"--late", "abc"},     {"--split-gap", "-1"},
        {"--link", ""},         {"--seed"},            {"--frobnicate"},
        {"--drift", "extra"},   {"--late", "nan"},     {"--late", "inf"},
        {"--split-gap", "nan"}, {"--drop", "nan"},     {"--corrupt-crc", "-nan"},
        {"--exception", "NaN"}, {"--sensors", "0"},    {"--sensors", "251"},
        {"--address", "249", "--sensors", "3"},        {"--address", "3", "--address", "3"},
        {"--address", "1", "--address", "2", "--sensors", "3"},
        {"--script-moisture", "2=20"},                 {"--script-moisture", "1=20,,21"},
        {"--script-moisture", "1=101"},                {"--script-moisture", "20,21"},
        {"--tcp-listen", "65536"}, {"--tcp-listen", "host:"},  {"--tcp-listen", ":502"},
        {"--mbtcp-listen", "[::1]"}, {"--mbtcp-listen", "[]:502"}, {"--tcp-listen", "-1"},
        {"--tcp-listen", "1", "--mbtcp-listen", "2"}, {"--tcp-listen", "1", "--link", "/tmp/x"},
        {"--babble", "0"}, {"--babble", "-1"}, {"--babble", "nan"}, {"--babble"}, {"--flood", "3"},
    };
    for (const auto& arguments : bad) {
        const auto parsed = parse(arguments);
        // The first and last argument are enough to find the entry. Each list needs at least one
        // argument for front() and back().
        EXPECT_FALSE(parsed.options) << arguments.front() << " " << arguments.back();
        // A refusal without a reason would leave the user with nothing to correct.
        EXPECT_FALSE(parsed.error.empty());
    }
}

}  // namespace

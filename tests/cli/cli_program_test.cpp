// rv7316e-cli as a program over a pseudo-terminal against rv7316e-sim:
// each command's records and exit status, the faults a line can have, the
// poll log, a shared line of several sensors, mbpoll reading the same
// simulator, and every bad option value.

#include "child_process.h"
#include "program_run.h"
#include "sim_process.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using rv::testing::ContentsOf;
using rv::testing::TempPath;

using namespace std::chrono_literals;
using rv::testing::ChildProcess;
using rv::testing::Describe;
using rv::testing::LinesOf;
using rv::testing::ProgramRun;
using rv::testing::RunProgram;
using rv::testing::SimProcess;

// The limit given to program runs and to reads from child processes. Tests about how quickly a run
// ends use shorter limits of their own, 2s and 1500ms.
constexpr auto kWait = 20s;

// The texts with every {port} in them replaced by the device.
std::vector<std::string> withPort(std::vector<std::string> texts, const std::string& device)
{
    // The search starts again at the front after each replacement, so a text with two marks takes
    // two rounds. It ends only because a device path never holds the mark itself.
    const std::string mark = "{port}";
    for (std::string& text : texts) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), device);
    }
    return texts;
}

// Standard output and standard error come back apart in the result, so a test can check the
// records and the diagnostics each on their own.
ProgramRun runCli(const std::vector<std::string>& arguments)
{
    return RunProgram(RV_CLI_PATH, arguments, kWait);
}

// One command against one simulator: what it prints and how it ends.
struct CommandRow {
    const char* name;
    std::vector<std::string> simOptions;
    // Written with {port} because the table is built before any simulator runs; the device is
    // known only once the row's own simulator has started.
    std::vector<std::string> arguments;
    // The statuses in the rows: 0 done, 2 no reply, 3 a bad reply, an exception or a collision, 4
    // a port that is missing, 5 a sensor that does not hold what was written. Other tests below
    // add 1 for a refused command line or log and 6 for output that cannot be written.
    int exitCode;
    // Each standard output line matches its pattern, and there are no more.
    std::vector<std::string> output;
    // Found in standard error, with {port} for the device; empty: standard
    // error stays empty.
    std::string error;
};

// GoogleTest finds this by argument type and uses it when it names a row in a failure; without it
// the row would be shown as raw bytes.
void PrintTo(const CommandRow& row, std::ostream* out)
{
    *out << row.name;
}

// An empty fixture: it only ties the test body below to its two tables, HappyPaths and Faults,
// which therefore share every check.
class Commands : public testing::TestWithParam<CommandRow> {};

TEST_P(Commands, PrintRecordsAndExit)
{
    const CommandRow& row = GetParam();
    // A new simulator for each row, so that a written setting, a changed address or a used-up
    // fault count never reaches the next row.
    SimProcess sim(row.simOptions);
    const ProgramRun run = runCli(withPort(row.arguments, sim.devicePath()));
    EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
    const auto lines = LinesOf(run.output);
    // Fatal on purpose: the loop indexes row.output by the number of printed lines and would run
    // past its end if more lines came than patterns.
    ASSERT_EQ(lines.size(), row.output.size()) << Describe(run);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(row.output[i]))) << "line " << i << ": " << lines[i];
    // The two cases differ in strictness. An empty error demands a silent standard error, while a
    // given one is only searched for, so further text around it passes.
    if (row.error.empty())
        EXPECT_EQ(run.errors, "") << Describe(run);
    else
        EXPECT_NE(run.errors.find(withPort({row.error}, sim.devicePath()).front()), std::string::npos) << Describe(run);
}

// Matches a local time with milliseconds and a numeric offset, such as
// 2024-05-01T12:03:07.250+00:00. A trailing Z in place of the offset does not match.
const std::string kTime = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)";
// What an untouched simulator at address 1 gives, with a leading space so that it can follow kTime
// directly. The decimals come from scaled words: 3456 is 34.56, 15000 is 1.5000, and 65413 is
// 65413 - 65536 = -123, shown as -1.23.
const std::string kDefaultValues =
    " address=1 moisture=34\\.56 voltage=100 scale=1\\.5000 offset=-1\\.23 max=100\\.00 min=0\\.00 da_max=4000 "
    "da_min=750 time=\\d+\\.\\dms";

// PollForADuration gets three records out of 0.25 s at 100 ms: polls at 0, 100 and 200 ms, the
// next one due at 300 ms being past the end. --count counts rounds, so 2 with three addresses
// makes 6 requests. Each further sensor of --sensors has one percent more moisture than the one
// before, 34.56, 35.56, 36.56, which shows a record given to the wrong station. Asked at 250, a
// lone sensor is reported under its own address, 7 in the JSON row.
INSTANTIATE_TEST_SUITE_P(
    HappyPaths, Commands,
    testing::Values(
        CommandRow{"ReadText", {}, {"--port", "{port}", "read"}, 0,
                   {R"(moisture +34\.56 % +raw +3456 0x0D80)", R"(voltage +100 +raw +100 0x0064)",
                    R"(scale +1\.5000 +raw 15000 0x3A98)", R"(offset +-1\.23 +raw 65413 0xFF85)",
                    R"(max +100\.00 +raw 10000 0x2710)", R"(min +0\.00 +raw +0 0x0000)",
                    R"(da_max +4000 +raw +4000 0x0FA0)", R"(da_min +750 +raw +750 0x02EE)"},
                   ""},
        CommandRow{"ReadJsonAtTheCommonAddress", {"--address", "7"}, {"read", "-p", "{port}", "-a", "250", "-f", "json"}, 0,
                   {R"(\{"address":7,"register":0,"name":"moisture","value":34\.56,"unit":"%","raw":3456\})",
                    R"(\{"address":7,"register":1,.*)", R"(\{"address":7,"register":2,"name":"scale","value":1\.5000,"unit":"","raw":15000\})",
                    R"(\{"address":7,"register":3,"name":"offset","value":-1\.23,"unit":"","raw":65413\})", ".*", ".*", ".*",
                    R"(\{"address":7,"register":7,"name":"da_min","value":750,"unit":"","raw":750\})"},
                   ""},
        CommandRow{"ReadCsvWithHeader", {}, {"read", "--port", "{port}", "--format", "csv"}, 0,
                   {"address,register,name,value,unit,raw", "1,0,moisture,34\\.56,%,3456", "1,1,voltage,100,,100",
                    "1,2,scale,1\\.5000,,15000", "1,3,offset,-1\\.23,,65413", "1,4,max,100\\.00,,10000", "1,5,min,0\\.00,,0",
                    "1,6,da_max,4000,,4000", "1,7,da_min,750,,750"},
                   ""},
        CommandRow{"AddressOfTheLoneSensor", {"--address", "42"}, {"--port", "{port}", "address"}, 0, {"42"}, ""},
        CommandRow{"SetScaleReadsItBack", {}, {"--port", "{port}", "set", "scale", "2.5"}, 0, {"scale 2\\.5000"}, ""},
        CommandRow{"SetNegativeOffset", {}, {"--port", "{port}", "set", "offset", "-2.5"}, 0, {"offset -2\\.50"}, ""},
        CommandRow{"SetAtTheSensorsOwnAddress", {"--address", "3"}, {"set", "max", "80", "--address", "3", "--port", "{port}"}, 0,
                   {"max 80\\.00"}, ""},
        CommandRow{"ForcedSetOutsideTheLabel", {}, {"--port", "{port}", "set", "min", "25", "--force"}, 0, {"min 25\\.00"}, ""},
        CommandRow{"AddressSetFromOld", {"--address", "7"},
                   {"--port", "{port}", "address", "set", "12", "--from", "7", "--timeout", "100"}, 0, {"12"}, ""},
        CommandRow{"AddressSetFindsTheOldAddress", {"--address", "7"},
                   {"--port", "{port}", "address", "set", "9", "--timeout", "100"}, 0, {"9"}, ""},
        CommandRow{"PollCounted", {}, {"--port", "{port}", "poll", "--interval", "50", "--count", "3"}, 0,
                   {kTime + kDefaultValues, kTime + kDefaultValues, kTime + kDefaultValues},
                   "3 requests, 3 replies, 0 timeouts, 0 CRC errors, 0 exceptions, 0 bad replies"},
        CommandRow{"PollForADuration", {}, {"--port", "{port}", "poll", "--interval", "100", "--duration", "0.25"}, 0,
                   {kTime + kDefaultValues, kTime + kDefaultValues, kTime + kDefaultValues}, "3 requests, 3 replies"},
        CommandRow{"ScanASharedLine", {"--sensors", "3"}, {"--port", "{port}", "scan", "--to", "6", "--timeout", "50"}, 0,
                   {"address=1 moisture=34\\.56", "address=2 moisture=35\\.56", "address=3 moisture=36\\.56"},
                   "scan: 3 sensors at addresses 1-6"},
        CommandRow{"ScanAsCsv", {"--address", "4"}, {"--port", "{port}", "scan", "--from", "3", "--to", "5", "-f", "csv"}, 0,
                   {"address,moisture,detail", "4,34\\.56,"}, "scan: 1 sensor at addresses 3-5"},
        CommandRow{"PollOfSeveralAddressesCountsRounds", {"--sensors", "3"},
                   {"--port", "{port}", "poll", "--interval", "50", "--count", "2", "--addresses", "1-3"}, 0,
                   {kTime + kDefaultValues, kTime + " address=2 moisture=35\\.56 .*", kTime + " address=3 moisture=36\\.56 .*",
                    kTime + kDefaultValues, kTime + " address=2 .*", kTime + " address=3 .*"},
                   "--- {port} stations 1-3 poll statistics ---\n6 requests, 6 replies"}),
    [](const auto& row) { return std::string(row.param.name); });

// Without --retries a request gets three attempts, so two dropped replies still end in status 0,
// and a sensor that stays silent gives "3 attempts". In LateReplyDoesNotAnswerTheNextPoll the
// reply comes 150 ms after its request, 50 ms past the timeout but well before the poll due at 400
// ms. That poll must get its own reply, and the status stays 2 although the last two polls
// succeeded.
INSTANTIATE_TEST_SUITE_P(
    Faults, Commands,
    testing::Values(
        CommandRow{"DroppedRepliesAreRetried", {"--drop", "100", "--faults-for", "2"},
                   {"--port", "{port}", "--timeout", "150", "read", "-f", "csv"}, 0,
                   {"address,register,name,value,unit,raw", "1,0,moisture,34\\.56,%,3456", ".*", ".*", ".*", ".*", ".*", ".*", ".*"}, ""},
        CommandRow{"NoReplyAfterTheRetries", {"--drop", "100"}, {"--port", "{port}", "read", "--timeout", "100", "--retries", "1"},
                   2, {}, "rv7316e-cli: station 1: no reply (2 attempts) on {port}; is the address right? `rv7316e-cli scan` lists the sensors that answer\n"},
        CommandRow{"NoSensorAtTheAddress", {"--address", "7"}, {"--port", "{port}", "read", "--timeout", "100"},
                   2, {}, "station 1: no reply (3 attempts)"},
        CommandRow{"CrcErrorRetried", {"--corrupt-crc", "100", "--faults-for", "1"}, {"--port", "{port}", "address"}, 0, {"1"}, ""},
        CommandRow{"CrcErrorOnEveryAttempt", {"--corrupt-crc", "100"}, {"--port", "{port}", "read", "--retries", "1"},
                   3, {}, "station 1: bad reply: CRC error (2 attempts)"},
        CommandRow{"ExceptionWithItsMeaning", {"--exception", "100"}, {"--port", "{port}", "read"},
                   3, {}, "station 1: exception 04, server device failure\n"},
        CommandRow{"ScanCsvQuotesADetailWithAComma", {"--exception", "100"},
                   {"--port", "{port}", "scan", "--to", "1", "-f", "csv"}, 0,
                   {"address,moisture,detail", "1,,\"exception 04, server device failure\""}, "scan: 1 sensor"},
        CommandRow{"ScanJsonEscapesTheDetail", {"--exception", "100"},
                   {"--port", "{port}", "scan", "--to", "1", "-f", "json"}, 0,
                   {R"(\{"address":1,"moisture":null,"detail":"exception 04, server device failure"\})"}, "scan: 1 sensor"},
        CommandRow{"LineNoiseBeforeTheReply", {"--garbage", "6"}, {"--port", "{port}", "address"}, 0, {"1"}, ""},
        CommandRow{"LateReplyWithinTheTimeout", {"--late", "300"}, {"--port", "{port}", "address"}, 0, {"1"}, ""},
        CommandRow{"LateReplyBeyondTheTimeout", {"--late", "500"}, {"--port", "{port}", "read", "--timeout", "150", "--retries", "0"},
                   2, {}, "station 1: no reply (1 attempt)"},
        CommandRow{"LateReplyDoesNotAnswerTheNextPoll", {"--late", "150", "--faults-for", "1"},
                   {"--port", "{port}", "poll", "--interval", "400", "--count", "3", "--timeout", "100", "--retries", "0"}, 2,
                   {kTime + " address=1 no reply \\(1 attempt\\)", kTime + kDefaultValues, kTime + kDefaultValues},
                   "3 requests, 2 replies, 1 timeouts"},
        CommandRow{"RepliesCollideAtTheCommonAddress", {"--sensors", "3"}, {"--port", "{port}", "address"}, 3, {},
                   "collision at the common address 250"},
        CommandRow{"SensorIgnoresTheWrite", {"--ignore-writes"}, {"--port", "{port}", "set", "scale", "2"}, 5, {},
                   "rv7316e-cli: read-back differs: the sensor holds scale 1.5000, not 2.0000\n"},
        CommandRow{"SensorIgnoresTheAddressChange", {"--ignore-writes"},
                   {"--port", "{port}", "address", "set", "9", "--from", "1", "--timeout", "100", "--retries", "0"}, 5, {},
                   "does not answer at its new address 9"},
        CommandRow{"SetToAnAbsentStation", {}, {"--port", "{port}", "set", "scale", "2", "--address", "9", "-t", "100"}, 2, {},
                   "write of scale to station 9: no reply (3 attempts)"},
        CommandRow{"MissingDevice", {}, {"--port", "/dev/rv7316e-no-such-port", "read"}, 4, {},
                   "rv7316e-cli: /dev/rv7316e-no-such-port: missing: no such device\n"},
        CommandRow{"ComNumberWithoutADevice", {}, {"--port", "COM199", "read"}, 4, {},
                   "COM199: missing: no serial port here is numbered COM199 (RV7316E_COM199 can name one)"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CliProgram, AddressSetThenReadsAtTheNewAddress)
{
    SimProcess sim({"--address", "7"});
    // The write is checked from both sides: the new address must give the sensor's values, and the
    // old one must have fallen silent.
    const ProgramRun change = runCli({"--port", sim.devicePath(), "address", "set", "33", "--from", "7"});
    ASSERT_EQ(change.exitCode, 0) << Describe(change);
    const ProgramRun read = runCli({"--port", sim.devicePath(), "--address", "33", "read", "-f", "csv"});
    EXPECT_EQ(read.exitCode, 0) << Describe(read);
    EXPECT_NE(read.output.find("33,0,moisture,34.56,%,3456"), std::string::npos) << Describe(read);
    // Silence is the expected result here, so a single attempt of 100 ms keeps the wait short;
    // status 2 stands for no reply.
    const ProgramRun old = runCli({"--port", sim.devicePath(), "--address", "7", "read", "-t", "100", "-r", "0"});
    EXPECT_EQ(old.exitCode, 2) << Describe(old);
}

TEST(CliProgram, ComNumberGoesToTheDeviceItsVariableNames)
{
    SimProcess sim;
    ::setenv("RV7316E_COM7", sim.devicePath().c_str(), 1);
    // The child inherits the variable from this process, so it is set before the run. It is unset
    // straight after, before any check, so that later tests do not see it.
    const ProgramRun run = runCli({"--port", "COM7", "address"});
    ::unsetenv("RV7316E_COM7");
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(run.output, "1\n");
}

// The device a COM number stood for is named with it: silence often means
// the wrong port.
TEST(CliProgram, NoReplyNamesTheComPortAndItsDevice)
{
    SimProcess sim;
    ::setenv("RV7316E_COM8", sim.devicePath().c_str(), 1);
    // The simulator answers at its default address 1, so station 9 stays silent on a port that
    // opens well. That leads to the no-reply message and not to a port error.
    const ProgramRun run = runCli({"--port", "COM8", "--address", "9", "read", "-t", "100", "-r", "0"});
    ::unsetenv("RV7316E_COM8");
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    // Compared as a whole, so a second line or a missing device name fails too. The message
    // carries both names, the COM number as typed and the device in brackets.
    EXPECT_EQ(run.errors, "rv7316e-cli: station 9: no reply (1 attempt) on COM8 (" + sim.devicePath() +
                              "); is the address right? `rv7316e-cli scan` lists the sensors that answer\n");
}

// A poll of an address nobody answers points at scan, once a run.
TEST(CliProgram, PollOfASilentAddressPointsAtScanOnce)
{
    SimProcess sim;
    // Station 1 answers and station 7 does not, in three rounds. Station 7 therefore fails three
    // times, while the hint may come only once.
    const ProgramRun run = runCli({"--port", sim.devicePath(), "-t", "100", "-r", "0", "poll", "--addresses", "1,7",
                                   "--count", "3", "--interval", "50"});
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    const std::string hint = "rv7316e-cli: station 7: no reply on " + sim.devicePath() +
                             "; is the address right? `rv7316e-cli scan` lists the sensors that answer\n";
    const auto first = run.errors.find(hint);
    EXPECT_NE(first, std::string::npos) << Describe(run);
    // The second search starts one past the first hit. Had the first search found nothing, npos +
    // 1 wraps to 0 and this check passes by itself, so the one before it is needed as well.
    EXPECT_EQ(run.errors.find(hint, first + 1), std::string::npos) << Describe(run);
}

// --trace shows the bytes of each exchange on standard error, the records
// staying on standard output as they are.
TEST(CliProgram, TraceShowsRequestAndReplyInHex)
{
    SimProcess sim;
    const ProgramRun run = runCli({"--port", sim.devicePath(), "read", "--trace", "-f", "csv"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    // Nine lines are the CSV header and one row for each of the eight registers; a trace line on
    // standard output would make it more.
    EXPECT_EQ(LinesOf(run.output).size(), 9U) << Describe(run);
    const std::string time = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)";
    // The request reads as station 01, function 03, start 0000, count 0008, then the CRC with its
    // low byte first. In the reply 10 is the byte count, 16 for eight words, and the first word
    // 0D80 is 3456, the moisture of 34.56. The pattern must match all of standard error, so
    // nothing but these two lines may be there.
    EXPECT_TRUE(std::regex_match(run.errors, std::regex(time + " tx 01 03 00 00 00 08 44 0C\n" + time +
                                                        " rx 01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 "
                                                        "02 EE 1B F2\n")))
        << Describe(run);
}

// A write to the common address 250 on a line of three sensors would reach
// all three: it is refused before anything is written, with the sensors a
// quick scan finds.
struct SharedLineRow {
    // Becomes the last part of the test's name, for which GoogleTest takes only letters, digits
    // and underscores.
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const SharedLineRow& row, std::ostream* out)
{
    *out << row.name;
}

class SharedLineWrites : public testing::TestWithParam<SharedLineRow> {};

TEST_P(SharedLineWrites, AreRefusedBeforeAnyWrite)
{
    const std::string log = TempPath("cli_shared_line.log");
    SimProcess sim({"--sensors", "3", "--log", log});
    // The short timeout keeps the quick scan quick, since an address where nobody answers is
    // waited for that long. No --address is given here: the rows rely on the default, the common
    // address 250.
    std::vector<std::string> arguments{"--port", sim.devicePath(), "--timeout", "20"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const ProgramRun run = runCli(arguments);
    // The simulator is stopped before its log is read, so that no later entry can be missed; the
    // log is read before it is removed.
    sim.stop();
    const auto replies = rv::testing::ReadReplyLog(log);
    std::filesystem::remove(log);

    // Status 3 is the one for a collision. Together with the empty output it tells the refusal
    // from a write that was tried and got no answer.
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(LinesOf(run.errors).size(), 1U) << run.errors;
    EXPECT_NE(run.errors.find("collision at the common address 250"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("nothing was written; a quick scan found sensors at 1, 2, 3: name one with --address N"),
              std::string::npos)
        << run.errors;
    // Without this an empty log would pass, because the loop below would have nothing to check.
    ASSERT_FALSE(replies.empty()) << "the simulator logged nothing";
    // Byte 0 of a Modbus request is the station and byte 1 the function. 0x03 reads registers, so
    // any other value here means that a write got through to a sensor.
    for (const auto& reply : replies)
        EXPECT_EQ(reply.request.at(1), 0x03) << "a request other than a read reached station " << int(reply.station);
}

// Three ways to the same common address: set without --address, address set without --from, and
// 250 named outright as the old address. The last shows that naming it does not lift the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, SharedLineWrites,
    testing::Values(SharedLineRow{"SetAtTheDefaultAddress", {"set", "offset", "-1.25"}},
                    SharedLineRow{"AddressSetWithoutFrom", {"address", "set", "9"}},
                    SharedLineRow{"AddressSetFromTheCommonAddress", {"address", "set", "9", "--from", "250"}}),
    [](const auto& row) { return std::string(row.param.name); });

// address set never merges two sensors at one address nor loses one: the
// old address must answer and the new one be free before anything is
// written, and after the write the sensor is looked for at the new address,
// whatever became of the echo. Each row says which address writes reached a
// sensor, with what became of their echoes; the drop seeds pick the replies
// hit (the log proves which).
struct AddressChangeRow {
    const char* name;
    // Also carries the faults. The simulator's seed decides which replies are dropped, so a row
    // depends on how many replies come before the write.
    std::vector<std::string> simOptions;
    std::vector<std::string> arguments;  // after --port
    int exitCode;
    // The whole standard output, compared exactly and not as a pattern: the new address on a line
    // when the change holds, empty when it does not.
    std::string output;
    // Found in standard error, with {port} for the device; empty: standard
    // error stays empty.
    std::string error;
    // One entry for each address write a sensor received, in order, giving the fate of its echo.
    // An empty list says that no write may reach a sensor at all.
    std::vector<rv::sim::ReplyFault> writes;
};

void PrintTo(const AddressChangeRow& row, std::ostream* out)
{
    *out << row.name;
}

class AddressChanges : public testing::TestWithParam<AddressChangeRow> {};

TEST_P(AddressChanges, WriteOnlyWhenSafeAndConfirmAtTheNewAddress)
{
    const AddressChangeRow& row = GetParam();
    const std::string log = TempPath("cli_address_change.log");
    std::vector<std::string> simOptions = row.simOptions;
    // The log goes in after the row's own options. It is the only witness of what reached a
    // sensor, since the CLI's messages tell just its own side.
    simOptions.insert(simOptions.end(), {"--log", log});
    SimProcess sim(simOptions);
    std::vector<std::string> arguments{"--port", sim.devicePath()};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    // No common timeout or retry count is set here, unlike for the shared line; the rows that need
    // short waits bring their own --timeout.
    const ProgramRun run = runCli(arguments);
    sim.stop();
    const auto replies = rv::testing::ReadReplyLog(log);
    std::filesystem::remove(log);

    EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
    EXPECT_EQ(run.output, row.output) << Describe(run);
    if (row.error.empty())
        EXPECT_EQ(run.errors, "") << Describe(run);
    else
        EXPECT_NE(run.errors.find(withPort({row.error}, sim.devicePath()).front()), std::string::npos) << Describe(run);
    // At most one line of diagnostics: a retry or a lost echo must not be reported a second time
    // beside the final message.
    EXPECT_EQ(LinesOf(run.errors).size(), row.error.empty() ? 0U : 1U) << run.errors;
    std::vector<rv::sim::ReplyFault> writes;
    for (const auto& reply : replies) {
        // 0x06 is the Modbus function that writes one register. The reads that check the old and
        // the new address are in the log too and are left out here.
        if (reply.request.at(1) == 0x06)
            writes.push_back(reply.fault);
    }
    // Comparing whole lists checks the number and the order of writes together. {Dropped, None}
    // means one write whose echo was lost and a second one whose echo came back.
    EXPECT_EQ(writes, row.writes) << "the address writes that reached a sensor differ";
}

using rv::sim::ReplyFault;

// In LostEchoConfirmedAtTheNewAddress the read at address 1 is the first reply and the echo the
// second, the one dropped; the new address, still free before the write, gives no reply to count.
// If the CLI made one more answered request before the write, the fault would hit another reply
// and the seed would have to be picked again. NewIsOld ends with 0 and prints 7 without a write,
// as the wanted state is already there.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressChanges,
    testing::Values(
        AddressChangeRow{"NewAddressTaken", {"--address", "1", "--address", "5"},
                         {"address", "set", "5", "--from", "1", "--timeout", "100"}, 3, "",
                         "rv7316e-cli: address 5 is taken: a sensor answers there; nothing was written\n", {}},
        AddressChangeRow{"OldAddressSilent", {}, {"address", "set", "9", "--from", "3", "--timeout", "100"}, 2, "",
                         "rv7316e-cli: station 3: no reply (3 attempts) on {port}; nothing was written\n", {}},
        AddressChangeRow{"NewIsOld", {"--address", "7"}, {"address", "set", "7", "--from", "7"}, 0, "7\n",
                         "rv7316e-cli: the sensor already has address 7; nothing was written\n", {}},
        AddressChangeRow{"FromTheCommonAddressToALoneSensor", {"--address", "4"},
                         {"address", "set", "9", "--from", "250", "--timeout", "100"}, 0, "9\n", "",
                         {ReplyFault::None}},
        AddressChangeRow{"CommonAddressAsNewOnASharedLine", {"--sensors", "3"},
                         {"address", "set", "250", "--from", "2", "--timeout", "100"}, 3, "",
                         "several sensors answer the common address 250", {}},
        // The first reply (the read at the old address) goes, the echo is
        // dropped.
        AddressChangeRow{"LostEchoConfirmedAtTheNewAddress", {"--drop", "50", "--faults-for", "2", "--seed", "1"},
                         {"address", "set", "9", "--from", "1", "--timeout", "100"}, 0, "9\n",
                         "rv7316e-cli: the echo of the address write was lost (no reply (1 attempt)); the sensor "
                         "answers at its new address 9\n",
                         {ReplyFault::Dropped}},
        AddressChangeRow{"UnechoedWriteThatDidNotTakeIsSentAgain",
                         {"--drop", "50", "--faults-for", "2", "--seed", "1", "--ignore-writes"},
                         {"address", "set", "9", "--from", "1", "--timeout", "100"}, 5, "",
                         "does not answer at its new address 9 (no reply (3 attempts)) and still answers at 1: the "
                         "change did not take",
                         {ReplyFault::Dropped, ReplyFault::None}},
        // The echo and the read at the new address are dropped.
        AddressChangeRow{"SensorLostAfterTheWrite", {"--drop", "50", "--faults-for", "3", "--seed", "13"},
                         {"address", "set", "9", "--from", "1", "--timeout", "100", "--retries", "0"}, 2, "",
                         "answers neither at its new address 9 (no reply (1 attempt)) nor at 1 (no reply (1 "
                         "attempt)): its address is unknown now; scan lists the addresses that answer",
                         {ReplyFault::Dropped}}),
    [](const auto& row) { return std::string(row.param.name); });

// On a terminal the progress bar shares the line with the records: each
// record starts on a wiped line and the bar comes back under it.
TEST(CliProgram, ScanRecordsAreNotGluedToTheProgressBar)
{
    // script runs the command on a pseudo-terminal of its own. Through the plain pipe that other
    // tests use, the CLI draws no progress bar.
    const std::string script = rv::testing::FindOnPath("script");
    if (script.empty())
        GTEST_SKIP() << "script (bsdutils) is not installed";
    SimProcess sim({"--sensors", "3"});
    // script takes the command as one string and hands it to a shell, so this works only while the
    // program's path holds no blanks or other characters special to a shell.
    const std::string command = std::string(RV_CLI_PATH) + " --port " + sim.devicePath() + " scan --to 5 --timeout 20";
    // -q leaves out script's own start and end messages, and /dev/null takes the typescript it
    // would write to a file. Output and errors are captured together because the bar and the
    // records meet on one screen.
    ChildProcess terminal(script, {"-q", "-c", command, "/dev/null"}, ChildProcess::Capture::OutputAndErrors);
    const std::string screen = terminal.readAll(kWait);
    EXPECT_TRUE(terminal.waitForExit(kWait));

    // The terminal ends lines with \r\n; the bar is drawn from a \r.
    const std::regex record("\x1b\\[Kaddress=(\\d) moisture=[\\d.]+\r\n\r\\[");
    std::string addresses;
    // Each match is a whole sequence: wipe the line with ESC[K, print the record, end the line,
    // return to its start and draw the bar's opening bracket. Joining the captured digits gives
    // "123" only if each of the three sensors appears once, in order.
    for (auto match = std::sregex_iterator(screen.begin(), screen.end(), record); match != std::sregex_iterator(); ++match)
        addresses += (*match)[1];
    EXPECT_EQ(addresses, "123") << screen;
    // The sign of a record printed straight behind the bar, whose text ends in "found".
    EXPECT_EQ(screen.find("foundaddress"), std::string::npos) << screen;
    // The closing summary follows the same rule as the records: the bar is wiped before it is
    // printed.
    EXPECT_NE(screen.find("\x1b[Kscan: 3 sensors at addresses 1-5"), std::string::npos) << screen;
}

// A whole bus: the default range 1-250, three sensors spread over it. The
// probe of 250 meets all three at once and finds no sensor there.
TEST(CliProgram, ScanFindsExactlyTheSensorsOnTheLine)
{
    // Moisture follows the order in which the sensors are given, not their addresses, so 240 reads
    // 36.56 as the third one.
    SimProcess sim({"--address", "5", "--address", "17", "--address", "240"});
    // The timeout decides how long the test takes: 246 addresses without a sensor at one wait of
    // 20 ms each are about 5 s. At 100 ms they would be some 25 s, more than kWait allows.
    const ProgramRun run = runCli({"--port", sim.devicePath(), "scan", "--timeout", "20"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    // An exact match, so an invented sensor at 250, where three replies run into each other, would
    // fail as an extra line.
    EXPECT_EQ(run.output, "address=5 moisture=34.56\naddress=17 moisture=35.56\naddress=240 moisture=36.56\n");
    EXPECT_NE(run.errors.find("scan: 3 sensors at addresses 1-250"), std::string::npos) << run.errors;
    // Not a terminal: no progress bar.
    EXPECT_EQ(run.errors.find('\r'), std::string::npos);
}

TEST(CliProgram, BusyPortAndCtrlCEndingAPoll)
{
    SimProcess sim;
    const std::string errors = TempPath("cli_poll_errors");
    // No --count or --duration: this poll goes on until the signal below, so it surely holds the
    // port while the second program tries it.
    ChildProcess poll(RV_CLI_PATH, {"--port", sim.devicePath(), "poll", "--interval", "200"},
                      ChildProcess::Capture::StandardOutput, errors);
    // The first record proves that the port is open and held. Starting the second program earlier
    // would make it a race which of the two gets the port.
    ASSERT_TRUE(poll.readLine(kWait)) << ContentsOf(errors);

    const ProgramRun second = runCli({"--port", sim.devicePath(), "read"});
    // Status 4 covers a busy port as well as a missing one; only the message tells them apart.
    EXPECT_EQ(second.exitCode, 4) << Describe(second);
    EXPECT_NE(second.errors.find(sim.devicePath() + ": busy: another program holds it"), std::string::npos)
        << Describe(second);

    poll.sendSignal(SIGINT);
    // The output is read to its end before the wait, so that the poll cannot be stuck on a full
    // pipe while it shuts down.
    poll.readAll(kWait);
    // Ctrl-C is a normal way to end a poll without a limit, so the status is 0 and not that of a
    // process killed by a signal.
    EXPECT_EQ(poll.waitForExit(kWait), 0);
    // Read only after the exit, since the summary is the last thing the poll writes.
    const std::string summary = ContentsOf(errors);
    std::filesystem::remove(errors);
    EXPECT_NE(summary.find("poll statistics"), std::string::npos) << summary;
    EXPECT_TRUE(std::regex_search(summary, std::regex(R"(response time min/median/max = [\d.]+/[\d.]+/[\d.]+ ms)")))
        << summary;
}

// One port, one lock: a pseudo-terminal held through one of its names is
// busy through the other.
struct TwoNames {
    const char* name;
    bool pollThroughTheLink;  // else the poll holds the device, the read goes through the link
};

void PrintTo(const TwoNames& row, std::ostream* out)
{
    *out << row.name;
}

class SecondNameOfAHeldPort : public testing::TestWithParam<TwoNames> {};

TEST_P(SecondNameOfAHeldPort, IsBusy)
{
    // The row's name is part of the link's path, so the two rows never share a link.
    const std::string link = TempPath(std::string("cli_two_names_") + GetParam().name);
    SimProcess sim({"--link", link});
    const std::string held = GetParam().pollThroughTheLink ? link : sim.devicePath();
    const std::string other = GetParam().pollThroughTheLink ? sim.devicePath() : link;
    // Whichever name the poll opens, the read below takes the other one. The refusal can therefore
    // not come from comparing the two paths as text.
    ChildProcess poll(RV_CLI_PATH, {"--port", held, "poll", "--interval", "100"});
    ASSERT_TRUE(poll.readLine(kWait));
    const ProgramRun second = runCli({"--port", other, "read"});
    EXPECT_EQ(second.exitCode, 4) << Describe(second);
    // The message must show the name this user typed, not the one the first program opened, which
    // the user may not know.
    EXPECT_NE(second.errors.find(other + ": busy: another program holds it"), std::string::npos) << Describe(second);
    EXPECT_EQ(second.output, "");
}

INSTANTIATE_TEST_SUITE_P(Table, SecondNameOfAHeldPort,
                         testing::Values(TwoNames{"HeldThroughALinkReadByItsDevice", true},
                                         TwoNames{"HeldByItsDeviceReadThroughALink", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// --exit-on-loss: the run ends where the adapter went.
TEST(CliProgram, DeviceVanishingMidPollLeavesTheCsvWhole)
{
    const std::string csv = TempPath("cli_vanish.csv");
    // A poll appends to a log that exists, so rows left from an earlier run would upset the counts
    // below.
    std::filesystem::remove(csv);
    SimProcess sim({"--vanish-after", "3"});
    // Neither --count nor --duration is given: only the lost device can end this run, and a CLI
    // that waited for its return would run into kWait.
    const ProgramRun run = runCli({"--port", sim.devicePath(), "poll", "--interval", "50", "--csv", csv, "--exit-on-loss"});
    EXPECT_EQ(run.exitCode, 4) << Describe(run);
    EXPECT_NE(run.errors.find("port lost: " + sim.devicePath() + " went away"), std::string::npos) << Describe(run);
    // The reason in words, never the system's empty "Unknown error".
    EXPECT_EQ(run.errors.find("Unknown error"), std::string::npos) << Describe(run);
    EXPECT_NE(run.errors.find("poll statistics"), std::string::npos) << Describe(run);

    const std::string text = ContentsOf(csv);
    std::filesystem::remove(csv);
    // Fatal, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "a torn last line";
    const auto rows = LinesOf(text);
    // The header and the three replies sent before the device vanished are the least there must
    // be. Rows for the lost port may follow, and the last loop checks whatever comes.
    ASSERT_GE(rows.size(), 4U) << text;
    EXPECT_EQ(rows[0], "time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail,name");
    // The two commas at the end of the pattern are the empty detail and the empty name: a good
    // reply has no detail, and no name was given to the sensor.
    for (std::size_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(std::regex_match(rows[i], std::regex(kTime + R"(,1,reply,34\.56,100,1\.5000,-1\.23,100\.00,0\.00,4000,750,\d+\.\d,,)")))
            << rows[i];
    // After the third reply no row may claim to be an answer; a request cut off by the loss is
    // logged as the loss.
    for (std::size_t i = 4; i < rows.size(); ++i)
        EXPECT_NE(rows[i].find(",port-lost,"), std::string::npos) << rows[i];
}

// --csv-rotate daily: the rows go to NAME-YYYY-MM-DD.csv beside NAME, the
// date their own time column shows, with a header; a second run that day
// appends to the same file. NAME itself is never made.
TEST(CliProgram, DailyCsvGoesToTheFileOfTheRowsDay)
{
    const std::filesystem::path dir = TempPath("cli_daily");
    // A folder of its own, emptied first, because the test lists everything in it and takes each
    // entry for a daily log.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string csv = (dir / "field.csv").string();
    SimProcess sim;
    // Two runs of two polls each. The second one must find the file of the first and add to it
    // without a second header.
    for (int run = 0; run < 2; ++run) {
        const ProgramRun poll = runCli({"--port", sim.devicePath(), "poll", "--interval", "20", "--count", "2", "--csv",
                                        csv, "--csv-rotate", "daily"});
        ASSERT_EQ(poll.exitCode, 0) << Describe(poll);
    }
    // The folder's listing is the check that field.csv itself was not made: its name would fail
    // the pattern below.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A run that crosses midnight leaves two files; both then hold the rows.
    ASSERT_GE(names.size(), 1U);
    ASSERT_LE(names.size(), 2U);
    // Summed over all files found, so that the total holds even when midnight falls between the
    // polls.
    std::size_t rows = 0;
    for (const std::string& name : names) {
        std::smatch date;
        ASSERT_TRUE(std::regex_match(name, date, std::regex(R"(field-(\d{4}-\d{2}-\d{2})\.csv)"))) << name;
        const auto lines = LinesOf(ContentsOf((dir / name).string()));
        ASSERT_FALSE(lines.empty()) << name;
        // rfind with position 0 looks only at the very front, so a result of 0 means that the line
        // starts with this text. The same idiom is used for the rows below.
        EXPECT_EQ(lines[0].rfind("time,address,result,", 0), 0U) << name;
        // The date captured from the file's name must open the time of each of its rows. In
        // field-2024-05-01.csv every row starts with 2024-05-01T.
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(date[1].str() + "T", 0), 0U) << name << ": " << lines[i];
        // The header is not a row. A second header in the middle would already have failed the
        // date check above.
        rows += lines.size() - 1;
    }
    EXPECT_EQ(rows, 4U);
    std::filesystem::remove_all(dir);
}

TEST(CliProgram, CsvLogIsAppendedWithOneHeader)
{
    const std::string csv = TempPath("cli_append.csv");
    std::filesystem::remove(csv);
    SimProcess sim;
    for (int run = 0; run < 2; ++run) {
        // The same command twice on the same path: the first run makes the log with its header,
        // the second finds it and may add rows only.
        const ProgramRun poll = runCli({"--port", sim.devicePath(), "poll", "--interval", "20", "--count", "2", "--csv", csv});
        ASSERT_EQ(poll.exitCode, 0) << Describe(poll);
    }
    const auto rows = LinesOf(ContentsOf(csv));
    // One header and two runs of two rows. A repeated header would make it six.
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0].rfind("time,", 0), 0U);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_NE(rows[i].find(",reply,"), std::string::npos) << rows[i];

    // A file with other columns is left alone.
    std::ofstream(csv, std::ios::trunc) << "a,b,c\n1,2,3\n";
    const ProgramRun refused = runCli({"--port", sim.devicePath(), "poll", "--interval", "20", "--count", "1", "--csv", csv});
    EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
    EXPECT_NE(refused.errors.find("holds other columns"), std::string::npos) << Describe(refused);
    // Status 1 alone does not show that the file was spared, so its contents are compared byte for
    // byte.
    EXPECT_EQ(ContentsOf(csv), "a,b,c\n1,2,3\n");

    // A log from before the name column is appended to in its layout, and
    // said so.
    const std::string old = "time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail\n";
    // The temporary stream closes at the end of this statement, so the whole header is on disk
    // before the CLI opens the file.
    std::ofstream(csv, std::ios::trunc) << old;
    const ProgramRun older = runCli({"--port", sim.devicePath(), "poll", "--interval", "20", "--count", "1", "--csv", csv});
    EXPECT_EQ(older.exitCode, 0) << Describe(older);
    EXPECT_NE(older.errors.find("an older log without the name column"), std::string::npos) << Describe(older);
    const auto olderRows = LinesOf(ContentsOf(csv));
    ASSERT_EQ(olderRows.size(), 2U);
    // LinesOf gives lines without their ends, so the line end is put back before the comparison.
    EXPECT_EQ(olderRows[0] + "\n", old);
    // The row ends in a single comma, the empty detail, where the current layout has two. A row
    // with a name column would not fit under the old header.
    EXPECT_TRUE(std::regex_match(olderRows[1], std::regex(kTime + R"(,1,reply,34\.56,100,1\.5000,-1\.23,100\.00,0\.00,4000,750,\d+\.\d,)")))
        << olderRows[1];

    // A log whose last row a killed run cut off: said once, and the new row
    // starts a line of its own.
    const std::string header =
        "time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail,name\n";
    // Ends in the middle of a number and without a line end, as a write that was cut short leaves
    // it. A row appended straight behind it would merge the two into one wrong record.
    const std::string cut = header + "2024-05-01T12:03:07.250+00:00,1,reply,34.5";
    std::ofstream(csv, std::ios::trunc) << cut;
    const ProgramRun afterCut = runCli({"--port", sim.devicePath(), "poll", "--interval", "20", "--count", "1", "--csv", csv});
    EXPECT_EQ(afterCut.exitCode, 0) << Describe(afterCut);
    const std::string said =
        "rv7316e-cli: " + csv + ": its last row was cut off (no line end); new rows start on a line of their own\n";
    // The first and the last occurrence are the same only if there is no second one. Both are npos
    // when the text is missing, which the next check rules out.
    EXPECT_EQ(afterCut.errors.find(said), afterCut.errors.rfind(said)) << "said once: " << Describe(afterCut);
    EXPECT_NE(afterCut.errors.find(said), std::string::npos) << Describe(afterCut);
    const auto afterCutRows = LinesOf(ContentsOf(csv));
    ASSERT_EQ(afterCutRows.size(), 3U);
    // The cut row stays as it was, neither completed nor removed; only a line end comes behind it,
    // so the new row is the third line.
    EXPECT_EQ(afterCutRows[1], cut.substr(header.size()));
    EXPECT_NE(afterCutRows[2].find(",1,reply,34.56,"), std::string::npos) << afterCutRows[2];
    std::filesystem::remove(csv);
}

// A tmpfs mounted for one test (root only), unmounted when it goes.
class TmpfsMount {
public:
    // Needs root and may fail even then, for instance in a container without the right to mount.
    // The folder exists either way, so a caller must ask mounted() before it relies on the
    // options.
    TmpfsMount(const std::string& folder, const std::string& options) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        m_mounted = ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TmpfsMount()
    {
        // Unmounted before the folder is removed, since a mount point in use cannot be deleted.
        // MNT_DETACH lets go of the folder at once even if a process still has a file open on it.
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
        std::filesystem::remove_all(m_folder);
    }
    // Not copyable: two objects for one folder would unmount and delete it twice. std::optional
    // with emplace builds it in place and needs no copy.
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// A --csv target the poll log does not take: one line why, status 1, nothing
// sent, and the file as it was; a FIFO does not hold the open up.
struct LogTarget {
    std::string path;
    // Empty for a directory, a FIFO, a device and a path where no file exists; the test then
    // leaves the comparison of contents out.
    std::optional<std::string> contents;  // what a regular file holds
};

struct LogRefusalRow {
    const char* name;
    // Makes the target beside base (a free name) and says where it is;
    // none when this system cannot make it (a read-only folder as root
    // without mount).
    std::optional<LogTarget> (*prepare)(const std::string& base, std::optional<TmpfsMount>& mount);
    // Searched for directly behind the target's path, so it begins with the blank or the colon
    // that follows the path in the message.
    const char* message;
};

void PrintTo(const LogRefusalRow& row, std::ostream* out)
{
    *out << row.name;
}

class LogRefusals : public testing::TestWithParam<LogRefusalRow> {};

TEST_P(LogRefusals, OneLineAndStatusOne)
{
    // All that a row makes has a name starting with this base, which holds the row's name. Rows
    // cannot meet each other's leftovers, and the removals at the end can name them all.
    const std::string base = TempPath(std::string("cli_refused_") + GetParam().name);
    std::filesystem::remove_all(base);
    // Declared here and filled by prepare only where a row needs a mount, so that the mount lasts
    // through the run and goes when the test lets go of it.
    std::optional<TmpfsMount> mount;
    const std::optional<LogTarget> target = GetParam().prepare(base, mount);
    if (!target)
        GTEST_SKIP() << "cannot make this target here";
    SimProcess sim({"--log", base + ".sim"});
    const ProgramRun run =
        runCli({"--port", sim.devicePath(), "poll", "--interval", "20", "--count", "1", "--csv", target->path});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors.rfind("rv7316e-cli: ", 0), 0U) << Describe(run);
    EXPECT_NE(run.errors.find(target->path + GetParam().message), std::string::npos) << Describe(run);
    // Read through the target's path, so for the link this checks the file it points to.
    if (target->contents) {
        EXPECT_EQ(ContentsOf(target->path), *target->contents);
    }
    // The simulator logs what it answers. An empty log shows that the target was turned down
    // before a request went out.
    EXPECT_TRUE(rv::testing::ReadReplyLog(base + ".sim").empty()) << "a poll was sent";
    // Unmounted first, so that remove_all finds a plain folder. For the link rows remove_all takes
    // away only the link itself, which is why the file behind it is removed by its own name; a
    // name that does not exist is no error.
    mount.reset();
    std::filesystem::remove_all(base);
    std::filesystem::remove(base + ".sim");
    std::filesystem::remove(base + ".target");
}

// Returns the text it wrote as the expected contents, so a row cannot state one thing and compare
// with another.
std::optional<LogTarget> writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::trunc) << text;
    return LogTarget{path, text};
}

// The first rows move ever closer to a valid header: foreign columns, one name off by a letter,
// then a correct beginning without its line end. None of them may be taken for a log, because
// appending would mix two layouts in one file.
INSTANTIATE_TEST_SUITE_P(
    Table, LogRefusals,
    testing::Values(
        LogRefusalRow{"AnotherProgramsColumns",
                      [](const std::string& p, auto&) { return writeFile(p, "a,b,c\n1,2,3\n"); },
                      " holds other columns; not appending to it"},
        LogRefusalRow{"OneColumnRenamed",
                      [](const std::string& p, auto&) {
                          // Differs from the accepted old header only in its last name, "details"
                          // for "detail". A check of the number of columns or of their start would
                          // let it pass.
                          return writeFile(p, "time,address,result,moisture,voltage,scale,offset,max,min,da_max,"
                                              "da_min,response_ms,details\n");
                      },
                      " holds other columns"},
        LogRefusalRow{"HeaderWithoutALineEnd",
                      [](const std::string& p, auto&) { return writeFile(p, "time,address,result"); },
                      " holds other columns"},
        LogRefusalRow{"ALinkToAnotherFile",
                      [](const std::string& p, auto&) -> std::optional<LogTarget> {
                          // The file behind the link stands for one that another program owns. The
                          // test compares its contents afterwards, so a row written through the
                          // link would show.
                          writeFile(p + ".target", "root:x:0:0:root:/root:/bin/sh\n");
                          std::filesystem::create_symlink(p + ".target", p);
                          return LogTarget{p, "root:x:0:0:root:/root:/bin/sh\n"};
                      },
                      " holds other columns"},
        LogRefusalRow{"ADirectory",
                      [](const std::string& p, auto&) -> std::optional<LogTarget> {
                          std::filesystem::create_directory(p);
                          return LogTarget{p, std::nullopt};
                      },
                      ": Is a directory"},
        LogRefusalRow{"AFifo",
                      [](const std::string& p, auto&) -> std::optional<LogTarget> {
                          ::mkfifo(p.c_str(), 0600);
                          return LogTarget{p, std::nullopt};
                      },
                      " is a FIFO, not a regular file; not logging to it"},
        LogRefusalRow{"DevFull",
                      [](const std::string&, auto&) -> std::optional<LogTarget> {
                          // /dev/full can be opened for writing and fails only at the write. The
                          // refusal must therefore come from the kind of file it is, before
                          // anything is written.
                          return LogTarget{"/dev/full", std::nullopt};
                      },
                      " is a device, not a regular file; not logging to it"},
        LogRefusalRow{"ADanglingLink",
                      [](const std::string& p, auto&) -> std::optional<LogTarget> {
                          // The link is made and its target is not. Opening such a path with the
                          // right to create would make a new file at the place the link names.
                          std::filesystem::create_symlink(p + ".target", p);
                          return LogTarget{p, std::nullopt};
                      },
                      " is a symbolic link to a missing file; not making a log there"},
        LogRefusalRow{"InAReadOnlyFolder",
                      [](const std::string& p, std::optional<TmpfsMount>& mount) -> std::optional<LogTarget> {
                          // Root writes anywhere a mode allows nothing: it
                          // takes a file system mounted read-only.
                          if (::geteuid() == 0) {
                              // Mounted on the folder the log would go to; the log's own name does
                              // not exist in it and cannot be created.
                              mount.emplace(p, "ro,size=64k");
                              if (!mount->mounted())
                                  return std::nullopt;
                          } else {
                              std::filesystem::create_directory(p);
                              // The owner may list and enter the folder but not create anything in
                              // it. The empty folder can still be removed afterwards, as that
                              // depends on the folder above it.
                              std::filesystem::permissions(p, std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::owner_exec);
                          }
                          // The row expects only ": " after the path, because the system's reason
                          // differs between a read-only file system and a folder without write
                          // permission.
                          return LogTarget{p + "/polls.csv", std::nullopt};
                      },
                      ": "}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CliProgram, SecondWriterOfALogIsRefused)
{
    const std::string csv = TempPath("cli_shared.csv");
    std::filesystem::remove(csv);
    // Two simulators, so two ports: the second poll cannot fail because its port is busy, only
    // because of the shared log. The addresses 1 and 2 also tell in the rows who wrote them.
    SimProcess first;
    SimProcess second({"--address", "2"});
    const std::string errors = TempPath("cli_first_errors");
    ChildProcess poll(RV_CLI_PATH, {"--port", first.devicePath(), "poll", "--interval", "50", "--csv", csv},
                      ChildProcess::Capture::StandardOutput, errors);
    // A printed record means that the first poll is running with its log open before the second
    // one tries the same file.
    ASSERT_TRUE(poll.readLine(kWait)) << ContentsOf(errors);

    const ProgramRun refused = runCli({"--port", second.devicePath(), "--address", "2", "poll", "--interval", "20",
                                   "--count", "1", "--csv", csv});
    EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
    EXPECT_NE(refused.errors.find(csv + " is being written by another program; not appending to it"),
              std::string::npos)
        << Describe(refused);

    // One more record after the refusal shows that the first poll was not disturbed by the
    // attempt.
    ASSERT_TRUE(poll.readLine(kWait));
    poll.sendSignal(SIGINT);
    poll.readAll(kWait);
    EXPECT_EQ(poll.waitForExit(kWait), 0) << ContentsOf(errors);
    std::filesystem::remove(errors);
    const auto rows = LinesOf(ContentsOf(csv));
    std::filesystem::remove(csv);
    // The header and a row for each of the two records read above; more may have come before the
    // signal.
    ASSERT_GE(rows.size(), 3U);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_NE(rows[i].find(",1,reply,"), std::string::npos) << "only the first writer's rows: " << rows[i];
}

// The time at the front of a printed record or a CSV row.
std::string timeOf(const std::string& line)
{
    // Printed records put a blank after the time and CSV rows a comma, so one function serves
    // both. A line with neither is returned whole, as substr takes npos for the rest.
    return line.substr(0, line.find_first_of(" ,"));
}

// The rows of a log after its header, each whole and one of ours.
std::vector<std::string> rowsOf(const std::string& path)
{
    // Its checks do not stop the test: the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    const std::string text = ContentsOf(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << path << ": a torn last row";
    std::vector<std::string> rows = LinesOf(text);
    // An empty file gives no rows and no complaint about the header; callers that need rows check
    // for them themselves.
    if (rows.empty())
        return rows;
    EXPECT_EQ(rows.front(), "time,address,result,moisture,voltage,scale,offset,max,min,da_max,da_min,response_ms,detail,name");
    rows.erase(rows.begin());
    // Fits only a default simulator at address 1 that answered each poll. A test with faults or
    // another address has to look at its rows itself.
    for (const std::string& row : rows)
        EXPECT_TRUE(std::regex_match(row, std::regex(kTime + ",1,reply,34\\.56,100,1\\.5000,-1\\.23,100\\.00,0\\.00,4000,750,\\d+\\.\\d,,")))
            << path << ": " << row;
    return rows;
}

// The time serves as the key of a record. A printed line and its row carry the same one, so two
// lists of times that are equal mean the same records in the same order, whatever the two layouts
// are.
std::vector<std::string> timesOf(const std::vector<std::string>& lines)
{
    std::vector<std::string> times;
    for (const std::string& line : lines)
        times.push_back(timeOf(line));
    return times;
}

// A log that cannot take the next row: status 6 with the reason, the
// summary, and every printed record in the file, whole, up to the failure.
struct LogFailureRow {
    // Goes into the folder's name as well as the test's, so the two failures never share a folder.
    const char* name;
    // The command line around the CLI's (program and arguments after it);
    // none when this system cannot make the failure.
    std::optional<std::vector<std::string>> (*prepare)(const std::string& folder, std::optional<TmpfsMount>& mount);
    // The system's own text for the error, expected between "failed: " and "; poll stopped".
    const char* reason;
};

void PrintTo(const LogFailureRow& row, std::ostream* out)
{
    *out << row.name;
}

class LogFailures : public testing::TestWithParam<LogFailureRow> {};

TEST_P(LogFailures, EndThePollWithStatusSixAndWholeRows)
{
    const std::string folder = TempPath(std::string("cli_failing_") + GetParam().name);
    std::filesystem::remove_all(folder);
    std::optional<TmpfsMount> mount;
    // Three results are possible: nothing means skip, an empty list means run the CLI directly,
    // and a filled one is the program and arguments to put before it.
    const auto wrapper = GetParam().prepare(folder, mount);
    if (!wrapper)
        GTEST_SKIP() << "cannot fill a file system here";
    const std::string csv = folder + "/polls.csv";
    SimProcess sim;
    std::vector<std::string> command = *wrapper;
    // A row is close to 90 bytes, so a 16 KiB file system is full after some 180 of them, far
    // below the 2000 polls asked for. At 2 ms between polls that point comes well within kWait.
    for (const std::string& argument : {std::string(RV_CLI_PATH), std::string("--port"), sim.devicePath(),
                                        std::string("poll"), std::string("--interval"), std::string("2"),
                                        std::string("--count"), std::string("2000"), std::string("--csv"), csv})
        command.push_back(argument);
    // The first word is the program and the rest its arguments: the CLI itself for an empty
    // wrapper, /bin/sh otherwise.
    const std::string program = command.front();
    command.erase(command.begin());
    const ProgramRun run = RunProgram(program, command, kWait);
    EXPECT_EQ(run.exitCode, 6) << run.errors;
    EXPECT_NE(run.errors.find("rv7316e-cli: writing " + csv + " failed: " + GetParam().reason + "; poll stopped\n"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("poll statistics"), std::string::npos) << run.errors;
    const auto printed = LinesOf(run.output);
    // Fewer than asked for, so the failure did stop the poll; equal times alone would also hold
    // for a run that never failed.
    EXPECT_LT(printed.size(), 2000U);
    const auto rows = rowsOf(csv);
    EXPECT_FALSE(rows.empty());
    // This fixes the order inside the CLI: a record may be printed only once its row is in the
    // file, and a row that was half written must not stay behind.
    EXPECT_EQ(timesOf(rows), timesOf(printed)) << "every printed record is logged, and nothing after the failure";
    // Must come after the rows are read, since the contents of a tmpfs are gone once it is
    // unmounted.
    mount.reset();
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogFailures,
    testing::Values(
        // A full disk, as a 16 KiB tmpfs.
        LogFailureRow{"FullFileSystem",
                      [](const std::string& folder, std::optional<TmpfsMount>& mount)
                          -> std::optional<std::vector<std::string>> {
                          mount.emplace(folder, "size=16k");
                          if (!mount->mounted())
                              return std::nullopt;
                          // A list without words, not a missing one: the mount alone causes the
                          // failure and the CLI runs without a wrapper.
                          return std::vector<std::string>{};
                      },
                      "No space left on device"},
        // Past a file size limit a write fails with EFBIG instead of a
        // SIGXFSZ: anyone can make that one.
        LogFailureRow{"FileSizeLimit",
                      [](const std::string& folder, auto&) -> std::optional<std::vector<std::string>> {
                          std::filesystem::create_directories(folder);
                          // The CLI's path arrives as $0 and its arguments as $@. An ignored
                          // signal stays ignored across exec, so the write returns an error
                          // instead of killing the program, and exec makes the CLI's status that
                          // of the child. The limit counts for regular files only, so the pipe for
                          // the records is not affected.
                          return std::vector<std::string>{"/bin/sh", "-c",
                                                          "ulimit -f 8 && trap '' XFSZ && exec \"$0\" \"$@\""};
                      },
                      "File too large"}),
    [](const auto& row) { return std::string(row.param.name); });

// The log moved, removed or replaced while a poll runs: the next row goes to
// the file now at the path, said once; nothing printed is lost from the
// files that stay, and a file the log may not take ends the run.
struct LogMoveRow {
    const char* name;
    // Called while the poll runs, between two reads of its output. It may do to the file what
    // another program would, but must not wait for the poll.
    void (*change)(const std::string& csv);
    // 6 marks the row where the run ends by itself because of the file now at the path; the test
    // takes another course for it in several places.
    std::optional<int> exitCode;
    const char* message;
    // False also where the old rows are gone with the removed or replaced file; the test then
    // compares only the newest records.
    bool oldRowsKept;  // the old file stays at csv + ".1"
};

void PrintTo(const LogMoveRow& row, std::ostream* out)
{
    *out << row.name;
}

class LogMoves : public testing::TestWithParam<LogMoveRow> {};

TEST_P(LogMoves, NextRowGoesToThePath)
{
    const std::string csv = TempPath(std::string("cli_moved_") + GetParam().name);
    std::filesystem::remove(csv);
    std::filesystem::remove(csv + ".1");
    SimProcess sim;
    const std::string errors = TempPath("cli_moved_errors");
    std::vector<std::string> printed;
    // Declared outside the block, as the list of records is, because both are checked after the
    // child object is gone.
    std::optional<int> exitCode;
    {
        ChildProcess poll(RV_CLI_PATH, {"--port", sim.devicePath(), "poll", "--interval", "20", "--csv", csv},
                          ChildProcess::Capture::StandardOutput, errors);
        // Three records before the change make sure that the log exists and has rows of its own to
        // keep or to lose.
        for (int i = 0; i < 3; ++i) {
            const auto line = poll.readLine(kWait);
            ASSERT_TRUE(line) << ContentsOf(errors);
            printed.push_back(*line);
        }
        GetParam().change(csv);
        // Three more records prove that the poll goes on after the change. With status 6 expected
        // it stops instead, and waiting for a fixed number of lines would fail.
        for (int i = 0; i < 3 && GetParam().exitCode != 6; ++i) {
            const auto line = poll.readLine(kWait);
            ASSERT_TRUE(line) << ContentsOf(errors);
            printed.push_back(*line);
        }
        if (GetParam().exitCode != 6)
            poll.sendSignal(SIGINT);
        // Whatever was printed between the last read and the exit has a row in the log too, so it
        // must be in the list before the two are compared.
        for (const std::string& line : LinesOf(poll.readAll(kWait)))
            printed.push_back(line);
        exitCode = poll.waitForExit(kWait);
    }
    const std::string diagnostics = ContentsOf(errors);
    std::filesystem::remove(errors);
    EXPECT_EQ(exitCode, GetParam().exitCode) << diagnostics;
    const std::string said = "rv7316e-cli: " + csv + GetParam().message;
    const std::size_t at = diagnostics.find(said);
    EXPECT_NE(at, std::string::npos) << diagnostics;
    // A poll that went back to check the path at each row could repeat the message each time; it
    // may come only at the change.
    EXPECT_EQ(diagnostics.find(said, at + 1), std::string::npos) << "said once: " << diagnostics;
    if (GetParam().exitCode == 6) {
        EXPECT_EQ(ContentsOf(csv), "a,b,c\n1,2,3\n") << "the file that replaced the log is left alone";
        return;
    }
    // Where the old file stays, its rows and then the new ones must make up everything printed,
    // with no gap or repeat at the change.
    std::vector<std::string> rows = GetParam().oldRowsKept ? rowsOf(csv + ".1") : std::vector<std::string>{};
    const std::vector<std::string> newRows = rowsOf(csv);
    EXPECT_GE(newRows.size(), 3U);
    rows.insert(rows.end(), newRows.begin(), newRows.end());
    std::vector<std::string> expected = timesOf(printed);
    // Without the old file only the end of the list can be compared. With 9 records printed and 6
    // rows in the new file, the first 3 are dropped. The min keeps the iterator inside the list
    // should the file hold more rows than were printed.
    if (!GetParam().oldRowsKept)
        expected.erase(expected.begin(), expected.end() - static_cast<std::ptrdiff_t>(std::min(newRows.size(), expected.size())));
    EXPECT_EQ(timesOf(rows), expected) << "every row after the change is in the new file, in order";
    std::filesystem::remove(csv);
    std::filesystem::remove(csv + ".1");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogMoves,
    testing::Values(
        LogMoveRow{"RenamedAsLogrotateDoes", [](const std::string& csv) { std::filesystem::rename(csv, csv + ".1"); },
                   0, " no longer named the log (moved, removed or replaced); logging goes on in the file now at ",
                   true},
        LogMoveRow{"Removed", [](const std::string& csv) { std::filesystem::remove(csv); }, 0,
                   " no longer named the log", false},
        LogMoveRow{"ReplacedByOtherColumns",
                   [](const std::string& csv) {
                       // Written under another name and then renamed over the log. A rename
                       // replaces the name in one step, so the poll never meets an empty or
                       // half-written file at the path.
                       std::ofstream(csv + ".new") << "a,b,c\n1,2,3\n";
                       std::filesystem::rename(csv + ".new", csv);
                   },
                   6, " no longer named the log, and a new one cannot be started there (", false}),
    [](const auto& row) { return std::string(row.param.name); });

// A reader of standard output that takes nothing. With a log the poll
// never waits for it: the log keeps growing and has every row. Without
// one the poll waits, but a signal still ends it at once, with the summary.
struct SlowReaderRow {
    const char* name;
    bool withLog;
    // Both ways to stop a run are covered, SIGTERM with a log and SIGINT without one.
    int signal;
};

void PrintTo(const SlowReaderRow& row, std::ostream* out)
{
    *out << row.name;
}

class SlowReaders : public testing::TestWithParam<SlowReaderRow> {};

TEST_P(SlowReaders, NeverHoldTheLogOrASignal)
{
    const std::string csv = TempPath(std::string("cli_slow_") + GetParam().name);
    const std::string replies = csv + ".sim";
    std::filesystem::remove(csv);
    std::filesystem::remove(replies);
    // The simulator's log counts the polls from the other end of the line. The test cannot count
    // printed records, since it must leave them unread.
    SimProcess sim({"--log", replies});
    const std::string errors = TempPath("cli_slow_errors");
    std::vector<std::string> arguments{"--port", sim.devicePath(), "poll", "--interval", "2"};
    if (GetParam().withLog)
        arguments.insert(arguments.end(), {"--csv", csv});
    // The test never reads the child's output: its pipe fills up.
    ChildProcess poll(RV_CLI_PATH, arguments, ChildProcess::Capture::StandardOutput, errors);
    // Reads the log anew at each call while the simulator is still adding to it, so the result may
    // grow from one call to the next.
    const auto polls = [&] { return rv::testing::ReadReplyLog(replies).size(); };
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    if (GetParam().withLog) {
        // Past what the pipe holds (64 KiB, some 430 records).
        while (polls() < 600 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        // A poll that waited for its reader would stop near the 430 records the pipe holds and
        // never reach 600 before the deadline.
        ASSERT_GE(polls(), 600U) << ContentsOf(errors);
    } else {
        // Until the poll waits for the reader: the count stops.
        for (std::size_t last = 0; std::chrono::steady_clock::now() < deadline;) {
            // At 2 ms a running poll adds many replies in 200 ms, so two equal counts mean that it
            // is blocked on the pipe. The count must be above 0, or the time before the first
            // reply would look like a stop.
            std::this_thread::sleep_for(200ms);
            const std::size_t now = polls();
            if (now > 0 && now == last)
                break;
            last = now;
        }
    }
    poll.sendSignal(GetParam().signal);
    // Two seconds instead of kWait, as the prompt end is what is tested. The output is
    // deliberately not drained first: that would free a blocked poll and hide a signal it does not
    // react to.
    const std::optional<int> exitCode = poll.waitForExit(2s);
    EXPECT_EQ(exitCode, 0) << "a signal ends the run at once; " << ContentsOf(errors);
    const std::string diagnostics = ContentsOf(errors);
    std::filesystem::remove(errors);
    EXPECT_NE(diagnostics.find("poll statistics"), std::string::npos) << diagnostics;
    if (GetParam().withLog) {
        // Records left out of the output are not lost in silence: the summary gives their number,
        // while the log has them all.
        EXPECT_TRUE(std::regex_search(diagnostics, std::regex(R"(\n\d+ records not printed: standard output did not keep up)")))
            << diagnostics;
        // Neither side changes any more, as the poll has ended, so the rows and the replies can be
        // compared exactly.
        EXPECT_EQ(rowsOf(csv).size(), polls()) << "a row for every poll";
    }
    std::filesystem::remove(csv);
    std::filesystem::remove(replies);
}

INSTANTIATE_TEST_SUITE_P(Table, SlowReaders,
                         testing::Values(SlowReaderRow{"WithALogAndSigterm", true, SIGTERM},
                                         SlowReaderRow{"WithoutALogAndCtrlC", false, SIGINT}),
                         [](const auto& row) { return std::string(row.param.name); });

// A stop signal that comes while a poll waits for its reply: the run ends
// once that poll is over, after the attempt under way (no retry), so a
// reply already on its way is logged, and a silent sensor holds the end up
// by one timeout, not by all its retries.
struct PollInFlightRow {
    const char* name;
    std::vector<std::string> simArguments;
    // "1" is the simulator's own address; "9" belongs to nobody and gives a line that stays
    // silent.
    std::string address;
    // Text from the row of the poll that the signal interrupted, not from the complete one before
    // it.
    const char* lastRowHolds;
    int exitCode;  // the last poll's, as at any end
};

void PrintTo(const PollInFlightRow& row, std::ostream* out)
{
    *out << row.name;
}

class StopDuringAPoll : public testing::TestWithParam<PollInFlightRow> {};

TEST_P(StopDuringAPoll, EndsItWithItsRow)
{
    const std::string csv = TempPath(std::string("cli_stop_") + GetParam().name);
    const std::string replies = csv + ".sim";
    std::filesystem::remove(csv);
    std::filesystem::remove(replies);
    std::vector<std::string> simArguments = GetParam().simArguments;
    simArguments.insert(simArguments.end(), {"--log", replies});
    SimProcess sim(simArguments);
    const std::string errors = TempPath(std::string("cli_stop_errors_") + GetParam().name);
    // The 800 ms timeout leaves room for the reply that comes after 500 ms. With an interval of 2
    // ms the next poll is already due when a record is printed, so the signal finds one under way.
    ChildProcess poll(RV_CLI_PATH,
                      {"--port", sim.devicePath(), "--address", GetParam().address, "--timeout", "800", "--retries",
                       "2", "poll", "--interval", "2", "--csv", csv},
                      ChildProcess::Capture::StandardOutput, errors);
    ASSERT_TRUE(poll.readLine(kWait)) << ContentsOf(errors);
    // The next poll started at once; its request is out, its reply not in.
    std::this_thread::sleep_for(150ms);
    poll.sendSignal(SIGTERM);
    poll.readAll(kWait);
    // The limit separates one attempt from all of them. About 150 ms of the attempt have passed
    // when the signal comes, so a silent sensor needs some 650 ms more; with both retries it would
    // be 2250 ms, past the 1500 allowed.
    EXPECT_EQ(poll.waitForExit(1500ms), GetParam().exitCode) << "one attempt, then the end; " << ContentsOf(errors);
    const std::vector<std::string> rows = LinesOf(ContentsOf(csv));
    // One row for the poll read above and one for the poll that was under way. A fourth line would
    // mean that a new poll began after the signal.
    ASSERT_EQ(rows.size(), 3U) << "the header and two rows: " << ContentsOf(csv);
    const auto answered = std::count_if(rows.begin(), rows.end(), [](const std::string& row) {
        return row.find(",reply,") != std::string::npos;
    });
    // Holds for both rows: two replies sent and two logged for the late sensor, none of either for
    // the silent one.
    EXPECT_EQ(static_cast<std::size_t>(answered), rv::testing::ReadReplyLog(replies).size())
        << "the reply on its way when the signal came is logged";
    EXPECT_NE(rows.back().find(GetParam().lastRowHolds), std::string::npos) << rows.back();
    std::filesystem::remove(csv);
    std::filesystem::remove(replies);
    std::filesystem::remove(errors);
}

// The late reply ends with 0, since the interrupted poll still got its answer. The silent sensor
// ends with 2, and "1 attempt" shows that the stop cut the retries off.
INSTANTIATE_TEST_SUITE_P(
    Table, StopDuringAPoll,
    testing::Values(PollInFlightRow{"ReplyOnItsWay", {"--late", "500"}, "1", ",reply,", 0},
                    PollInFlightRow{"SilentSensor", {}, "9", "no reply (1 attempt)", 2}),
    [](const auto& row) { return std::string(row.param.name); });

// `poll --csv f | head -1`: the reader goes after one record, the run ends
// as on SIGTERM (status 0, the summary), and the printed record is logged.
TEST(CliProgram, ReaderThatGoesAwayEndsThePollWithTheRecordLogged)
{
    const std::string csv = TempPath("cli_head.csv");
    std::filesystem::remove(csv);
    SimProcess sim;
    const std::string errors = TempPath("cli_head_errors");
    std::string output;
    {
        // The CLI's path arrives as $0 and its arguments as $@. A pipeline has the status of its
        // last command, here head, so the braces add the CLI's own status to standard error as
        // "exit 0".
        ChildProcess shell("/bin/sh",
                           {"-c", "{ \"$0\" \"$@\"; echo \"exit $?\" >&2; } | head -1", RV_CLI_PATH, "--port",
                            sim.devicePath(), "poll", "--interval", "20", "--csv", csv},
                           ChildProcess::Capture::StandardOutput, errors);
        output = shell.readAll(kWait);
        // This is the status of head; that of the CLI is checked through the "exit" line below.
        EXPECT_EQ(shell.waitForExit(kWait), 0);
    }
    const std::string diagnostics = ContentsOf(errors);
    std::filesystem::remove(errors);
    EXPECT_NE(diagnostics.find("poll statistics"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("exit 0\n"), std::string::npos) << diagnostics;
    const auto printed = LinesOf(output);
    ASSERT_EQ(printed.size(), 1U) << output;
    const auto rows = rowsOf(csv);
    // The log may hold more rows than were printed, as the CLI notices the missing reader only
    // when it writes again. Only the first row has to match the printed record.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(timeOf(rows.front()), timeOf(printed.front()));
    std::filesystem::remove(csv);
}

// Standard output that cannot be written ends a poll and a read alike with
// status 6 and the system's reason.
TEST(CliProgram, FullStandardOutputIsStatusSix)
{
    SimProcess sim;
    // One command that prints again and again and one that prints once and ends. The second has to
    // notice the failed write before it exits, or its status would be 0.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"poll", "--interval", "20", "--count", "3"}, std::vector<std::string>{"read"}}) {
        const std::string errors = TempPath("cli_stdout_full_errors");
        // A shell is needed for the redirection to /dev/full. The arguments are added without
        // quotes, which works because these hold no blanks; the first command becomes: exec "$0"
        // --port "$1" poll --interval 20 --count 3 > /dev/full.
        std::string line = "exec \"$0\" --port \"$1\"";
        for (const std::string& argument : command)
            line += " " + argument;
        ChildProcess cli("/bin/sh", {"-c", line + " > /dev/full", RV_CLI_PATH, sim.devicePath()},
                         ChildProcess::Capture::StandardOutput, errors);
        // exec replaces the shell, so this is the CLI's own status.
        EXPECT_EQ(cli.waitForExit(kWait), 6) << command.front() << ": " << ContentsOf(errors);
        EXPECT_NE(ContentsOf(errors).find("rv7316e-cli: writing standard output failed: No space left on device"),
                  std::string::npos)
            << ContentsOf(errors);
        std::filesystem::remove(errors);
    }
}

// Without --exit-on-loss a lost adapter is a port-lost row for each
// address, and polling goes on when a device returns at the same path; the
// run still ends when its duration is up.
TEST(CliProgram, PollWaitsForALostPortAndResumes)
{
    // A name that stays the same while the device behind it changes. Both simulators put their
    // link here, so for the poll the device comes back at the path it was given.
    const std::string link = TempPath("cli_adapter");
    const std::string csv = TempPath("cli_resume.csv");
    std::filesystem::remove(link);
    std::filesystem::remove(csv);
    // Four replies are two full rounds of two sensors, so the device goes between rounds and the
    // third round is lost as a whole.
    SimProcess first({"--sensors", "2", "--vanish-after", "4", "--link", link});
    const std::string errors = TempPath("cli_resume_errors");
    const auto started = std::chrono::steady_clock::now();
    ChildProcess poll(RV_CLI_PATH,
                      {"--port", link, "poll", "--addresses", "1,2", "--interval", "100", "--duration", "3", "--csv", csv},
                      ChildProcess::Capture::StandardOutput, errors);
    std::vector<std::string> lines;
    // Stops at the first lost record so that the second simulator can start while the poll is
    // still waiting. The loop also ends when the output does, and the checks after it tell the two
    // apart.
    while (const auto line = poll.readLine(kWait)) {
        lines.push_back(*line);
        if (line->find("port lost") != std::string::npos)
            break;
    }
    ASSERT_FALSE(lines.empty());
    ASSERT_NE(lines.back().find("port lost"), std::string::npos) << ContentsOf(errors);
    // The first simulator must be gone before the second makes the same link, or the two would
    // contend for one name.
    ASSERT_TRUE(first.waitForExit(kWait));
    SimProcess second({"--sensors", "2", "--link", link});
    const auto rest = LinesOf(poll.readAll(kWait));
    lines.insert(lines.end(), rest.begin(), rest.end());
    const auto exitCode = poll.waitForExit(kWait);
    // Measured from before the poll was started, so it includes the start of the program; the 2 s
    // on top of the duration allow for that and for a slow machine.
    const auto ran = std::chrono::steady_clock::now() - started;
    const std::string diagnostics = ContentsOf(errors);
    std::filesystem::remove(errors);
    // The status of the last failed poll.
    EXPECT_EQ(exitCode, 4) << diagnostics;
    EXPECT_LT(ran, 3s + 2s) << "the run outlasted its duration";
    EXPECT_NE(diagnostics.find("port lost: " + link), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("waiting for it to return"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("is back; polling resumes"), std::string::npos) << diagnostics;

    const auto rows = LinesOf(ContentsOf(csv));
    std::filesystem::remove(csv);
    ASSERT_EQ(rows.size(), lines.size() + 1) << "one row per line printed";
    // Two rounds answered, one lost round with a row per address, then
    // replies again, every round in address order.
    std::vector<std::string> results;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream row(rows[i]);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 3U) << rows[i];
        // Each round writes address 1 and then 2, lost or not, so odd rows belong to 1 and even
        // rows to 2. A round that gave only one row for the lost port would shift every row after
        // it.
        EXPECT_EQ(fields[1], i % 2 == 1 ? "1" : "2") << rows[i];
        results.push_back(fields[2]);
    }
    // Six rows up to the loss and at least one whole round after it; without that round the last
    // loop would prove nothing about the return.
    ASSERT_GE(results.size(), 8U);
    EXPECT_EQ(std::vector<std::string>(results.begin(), results.begin() + 6),
              (std::vector<std::string>{"reply", "reply", "reply", "reply", "port-lost", "port-lost"}));
    for (std::size_t i = 6; i < results.size(); ++i)
        EXPECT_EQ(results[i], "reply") << "row " << i + 1;
}

// How mbpoll and the CLI reach one simulator: its options, and mbpoll's
// mode options before the address it is given.
struct PeerRow {
    const char* name;
    std::vector<std::string> simOptions;
    // Chooses how mbpoll is called: for a pseudo-terminal it gets the device as it is, for the
    // gateway a host and a port.
    bool modbusTcp;
};

// mbpoll's "[3]: \t15000" lines, by register (mbpoll counts from 1).
std::map<int, int> mbpollWords(const std::string& mbpoll, const PeerRow& peer, const std::string& device, int station)
{
    // The serial settings used for the pseudo-terminal: Modbus RTU at 9600 baud without parity.
    // The gateway case replaces the whole list.
    std::vector<std::string> arguments{"-m", "rtu", "-b", "9600", "-P", "none"};
    std::string target = device;
    if (peer.modbusTcp) {
        // "mbtcp://127.0.0.1:40123": mbpoll takes the host and -p PORT.
        const std::size_t colon = device.rfind(':');
        arguments = {"-m", "tcp", "-p", device.substr(colon + 1)};
        target = device.substr(std::string("mbtcp://").size(), colon - std::string("mbtcp://").size());
    }
    // Reads eight holding registers (-t 4) from the first one on, a single time (-1) instead of
    // repeating until stopped.
    arguments.insert(arguments.end(), {"-a", std::to_string(station), "-t", "4", "-1", "-o", "2", "-r", "1", "-c", "8",
                                       target});
    ChildProcess run(mbpoll, arguments, ChildProcess::Capture::OutputAndErrors);
    const std::string output = run.readAll(kWait);
    EXPECT_EQ(run.waitForExit(kWait), 0) << output;
    std::map<int, int> words;
    const std::regex line(R"(\[(\d+)\]:\s+(\d+))");
    // One is taken off so that the keys agree with the register column of the CLI: "[3]: 15000"
    // becomes word 2, the scale.
    for (auto match = std::sregex_iterator(output.begin(), output.end(), line); match != std::sregex_iterator(); ++match)
        words[std::stoi((*match)[1]) - 1] = std::stoi((*match)[2]);
    return words;
}

// Takes the raw column, not the shown value, so that it can be compared with mbpoll, which knows
// nothing of scaling or units.
std::map<int, int> cliWords(const std::string& device, int station)
{
    const ProgramRun run = runCli({"--port", device, "--address", std::to_string(station), "read", "--format", "csv"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    std::map<int, int> words;
    const auto lines = LinesOf(run.output);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream row(lines[i]);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        // The columns are address, register, name, value, unit and raw: "1,3,offset,-1.23,,65413"
        // gives word 3 the value 65413. A line of another shape is left out, and the missing key
        // then makes the comparison fail.
        if (fields.size() == 6)
            words[std::stoi(fields[1])] = std::stoi(fields[5]);
    }
    return words;
}

class MbpollPeer : public testing::TestWithParam<PeerRow> {};

TEST_P(MbpollPeer, AgreesWithTheCliOnTheRawWords)
{
    const std::string mbpoll = rv::testing::FindOnPath("mbpoll");
    if (mbpoll.empty())
        GTEST_SKIP() << "mbpoll is not installed";
    const PeerRow& peer = GetParam();
    // The second sensor of the line has values of its own.
    std::vector<std::string> options = peer.simOptions;
    // Two sensors counted from address 4, so stations 4 and 5. The test reads 5, whose moisture
    // differs from that of 4, and would notice an answer from the wrong one.
    options.insert(options.end(), {"--sensors", "2", "--address", "4"});
    SimProcess sim(options);
    EXPECT_EQ(cliWords(sim.devicePath(), 5), mbpollWords(mbpoll, peer, sim.devicePath(), 5));
    // 34.56 plus the one percent of a second sensor is 35.56, raw 3556. Without this fixed value
    // two empty maps would agree as well.
    EXPECT_EQ(cliWords(sim.devicePath(), 5)[0], 3556);

    const ProgramRun set = runCli({"--port", sim.devicePath(), "--address", "5", "set", "offset", "-3.21"});
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    const auto words = mbpollWords(mbpoll, peer, sim.devicePath(), 5);
    // The offset -3.21 is held as -321 hundredths in a 16-bit word, 65536 - 321 = 65215. mbpoll
    // reads it, so a mistake the CLI made both in writing and in reading would show here.
    EXPECT_EQ(words.at(3), 65536 - 321);
    EXPECT_EQ(cliWords(sim.devicePath(), 5), words);
}

// The listener gets port 0, by which the system picks a free one; the test learns the chosen port
// from devicePath().
INSTANTIATE_TEST_SUITE_P(Table, MbpollPeer,
                         testing::Values(PeerRow{"SerialPty", {}, false},
                                         PeerRow{"ModbusTcpGateway", {"--mbtcp-listen", "0"}, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CliProgram, HelpForEveryCommandAndTheVersion)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"read", "--help"}, {"set", "--help"}, {"address", "--help"},
          {"scan", "--help"}, {"poll", "--help"}}) {
        // No --port is given, so help must work without a device, and it goes to standard output
        // because it was asked for.
        const ProgramRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments.front();
        EXPECT_NE(run.output.find("Exit status:"), std::string::npos) << arguments.front();
        EXPECT_NE(run.output.find("5  the sensor holds another value than was written"), std::string::npos);
        EXPECT_EQ(run.errors, "");
    }
    const ProgramRun version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(std::regex_match(version.output, std::regex("rv7316e-cli \\d+\\.\\d+\n"))) << version.output;
}

// Every bad command line: one line on standard error, nothing on standard
// output, status 1, and the port is never opened.
struct UsageRow {
    // Put behind a --port that the test itself gives, so a row for another option need not bring
    // one.
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo(const UsageRow& row, std::ostream* out)
{
    // The rows have no names of their own, so a failure shows the arguments; without them only a
    // row number would tell which command line it was.
    for (const std::string& argument : row.arguments)
        *out << argument << ' ';
}

class UsageErrors : public testing::TestWithParam<UsageRow> {};

TEST_P(UsageErrors, OneLineAndStatusOne)
{
    // This device does not exist, and opening it would end with status 4, as the MissingDevice row
    // shows. Status 1 therefore proves that the command line was refused before the port was
    // touched.
    std::vector<std::string> arguments{"--port", "/dev/rv7316e-no-such-port"};
    // The row's arguments come last, so the row that gives an empty --port has it behind the one
    // above.
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const ProgramRun run = runCli(arguments);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(LinesOf(run.errors).size(), 1U) << run.errors;
    EXPECT_EQ(run.errors.back(), '\n');
    EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
}

// Many rows sit one step outside a limit: 600001 ms, 101 retries, address 251, 4095 bytes. --force
// lifts the label's range but not the register's: an offset of 400 would be 40000 hundredths, more
// than the 32767 a signed word holds. Bytes that are not UTF-8 are shown as U+FFFD; in the
// --mqtt-user row the first three bytes form one character and only the fourth, a lead byte with
// nothing behind it, is replaced. Tests are named by index, so a row put in the middle renames all
// that follow.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrors,
    testing::Values(
        UsageRow{{}, "rv7316e-cli: no command given (see rv7316e-cli --help)"},
        UsageRow{{"frobnicate"}, "unknown command 'frobnicate'"},
        UsageRow{{"read", "--bogus"}, "rv7316e-cli read: Unknown option 'bogus'."},
        UsageRow{{"read", "extra"}, "unexpected argument 'extra'"},
        UsageRow{{"read", "--timeout", "0"}, "invalid --timeout '0': a whole number of milliseconds from 1 to 600000 is needed"},
        UsageRow{{"--timeout", "abc", "read"}, "invalid --timeout 'abc'"},
        UsageRow{{"read", "--timeout", "600001"}, "invalid --timeout '600001'"},
        UsageRow{{"read", "--timeout", "1e3"}, "invalid --timeout '1e3'"},
        UsageRow{{"read", "--retries", "101"}, "invalid --retries '101': a whole number from 0 to 100 is needed"},
        UsageRow{{"read", "--retries", "-1"}, "invalid --retries '-1'"},
        UsageRow{{"read", "--address", "0"}, "invalid --address '0': a station address from 1 to 250 is needed"},
        UsageRow{{"read", "--address", "251"}, "invalid --address '251'"},
        UsageRow{{"read", "--address", "1.5"}, "invalid --address '1.5'"},
        UsageRow{{"read", "--address"}, "Missing value after '--address'."},
        UsageRow{{"read", "--format", "xml"}, "invalid --format 'xml': text, json or csv is needed"},
        UsageRow{{"read", "--port", ""}, "invalid --port ''"},
        UsageRow{{"set"}, "set needs a setting and a value"},
        UsageRow{{"set", "scale"}, "set needs a setting and a value"},
        UsageRow{{"set", "scale", "1", "2"}, "unexpected argument '2'"},
        UsageRow{{"set", "moisture", "5"}, "unknown setting 'moisture': scale, offset, max or min"},
        UsageRow{{"set", "scale", "abc"}, "invalid value 'abc': a decimal number is needed"},
        UsageRow{{"set", "scale", "nan"}, "invalid value 'nan'"},
        UsageRow{{"set", "scale", "7"}, "scale 7 is outside 0.20-6.0 (--force writes it anyway)"},
        UsageRow{{"set", "offset", "-10.5"}, "offset -10.5 is outside -10.00-10.00"},
        UsageRow{{"set", "max", "19.99"}, "max 19.99 is outside 20-100"},
        UsageRow{{"set", "min", "20.5"}, "min 20.5 is outside 0-20"},
        UsageRow{{"set", "scale", "1.23456"}, "scale 1.23456 has more decimals than its register holds (four)"},
        UsageRow{{"set", "offset", "400", "--force"}, "offset 400 does not fit in its register"},
        UsageRow{{"address", "set"}, "address set needs the new address"},
        UsageRow{{"address", "set", "0"}, "invalid new address '0': a station address from 1 to 250 is needed"},
        UsageRow{{"address", "set", "251"}, "invalid new address '251'"},
        UsageRow{{"address", "set", "5", "--from", "0"}, "invalid --from '0'"},
        UsageRow{{"address", "--from", "3"}, "--from goes with address set"},
        UsageRow{{"address", "get"}, "unexpected argument 'get'"},
        UsageRow{{"scan", "--from", "0"}, "invalid --from '0'"},
        UsageRow{{"scan", "--to", "300"}, "invalid --to '300'"},
        UsageRow{{"scan", "--from", "10", "--to", "5"}, "--from 10 is above --to 5"},
        UsageRow{{"poll"}, "poll needs --interval MS"},
        UsageRow{{"poll", "--interval", "0"}, "invalid --interval '0'"},
        UsageRow{{"poll", "--interval", "fast"}, "invalid --interval 'fast'"},
        UsageRow{{"poll", "--interval", "50", "--count", "0"}, "invalid --count '0'"},
        UsageRow{{"poll", "--interval", "50", "--count", "3", "--duration", "1"}, "--count and --duration exclude each other"},
        UsageRow{{"poll", "--interval", "50", "--duration", "0"}, "invalid --duration '0'"},
        UsageRow{{"poll", "--interval", "50", "--duration", "nan"}, "invalid --duration 'nan'"},
        UsageRow{{"poll", "--interval", "50", "--csv", ""}, "invalid --csv ''"},
        UsageRow{{"poll", "--interval", "50", "--csv", "f.csv", "--csv-rotate", "weekly"}, "invalid --csv-rotate 'weekly': daily or none is needed"},
        UsageRow{{"poll", "--interval", "50", "--csv-rotate", "daily"}, "--csv-rotate goes with --csv FILE"},
        UsageRow{{"poll", "--interval", "50", "--csv", "-", "--csv-rotate", "daily"}, "--csv-rotate goes with --csv FILE"},
        UsageRow{{"poll", "--interval", "50", "--format", "json"}, "invalid --format 'json': text, csv, jsonl or influx is needed"},
        UsageRow{{"poll", "--interval", "50", "--csv", "-", "--format", "influx"}, "--csv - writes CSV to standard output; it excludes --format influx"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "tcp://broker"}, "invalid --mqtt 'tcp://broker': mqtt://HOST[:PORT] or mqtts://HOST[:PORT] is needed"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://broker:99999"}, "invalid --mqtt 'mqtt://broker:99999': the port must be a whole number 1-65535"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--mqtt-topic", "farm/#"}, "invalid --mqtt-topic 'farm/#': it holds the wildcard '#'"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--ha-discovery", "/ha"}, "invalid --ha-discovery '/ha': it begins or ends with '/'"},
        // A byte that is not UTF-8 would reach the broker as U+FFFD.
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--mqtt-topic", "farm/\xFF"}, "invalid --mqtt-topic 'farm/\uFFFD': it is not valid UTF-8 (shown as \uFFFD)"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--ha-discovery", "ha\xC3"}, "invalid --ha-discovery 'ha\uFFFD': it is not valid UTF-8"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--mqtt-user", "\xE5\x86\x9C\xE5"}, "invalid --mqtt-user '\u519C\uFFFD': it is not valid UTF-8"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--spool", "/tmp/spool\xFF"}, "invalid --spool '/tmp/spool\uFFFD': it is not valid UTF-8"},
        UsageRow{{"poll", "--interval", "50", "--csv", "log\xFF.csv"}, "invalid --csv 'log\uFFFD.csv': it is not valid UTF-8"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--offline-after", "0"}, "invalid --offline-after '0'"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--spool-max", "4095"}, "invalid --spool-max '4095': a size from 4096 bytes"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--spool-max", "12X"}, "invalid --spool-max '12X'"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--mqtt-ca", "ca.pem"}, "--mqtt-ca goes with an mqtts:// broker"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--mqtt-password-file", "pw"}, "--mqtt-password-file needs --mqtt-user"},
        UsageRow{{"poll", "--interval", "50", "--spool", "/tmp/spool"}, "--spool goes with --mqtt"},
        UsageRow{{"poll", "--interval", "50", "--ha-discovery"}, "--ha-discovery goes with --mqtt"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--line", ""}, "invalid --line '': it is empty"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--line", "a\tb"}, "invalid --line 'a\tb': it holds a control character"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--line", "line\xFF"}, "invalid --line 'line\uFFFD': it is not valid UTF-8"},
        UsageRow{{"ha-forget", "--line", "line1"}, "ha-forget needs --mqtt URL"},
        UsageRow{{"ha-forget", "--mqtt", "mqtt://b"}, "ha-forget needs --line NAME"},
        UsageRow{{"ha-forget", "--mqtt", "mqtt://b", "--line", "line1", "--addresses", "0"}, "invalid --addresses '0'"},
        UsageRow{{"ha-forget", "--mqtt", "mqtt://b", "--line", "line1", "--spool", "/tmp/s"}, "Unknown option 'spool'"},
        UsageRow{{"poll", "--interval", "50", "--mqtt", "mqtt://b", "--mqtt-password", "secret"}, "Unknown option 'mqtt-password'"}),
    [](const auto& row) { return "Row" + std::to_string(row.index); });

}  // namespace

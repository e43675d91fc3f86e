// rv7316e-sim as a program: its pseudo-terminal read and written by an
// independent Modbus master (mbpoll, on libmodbus) and by raw requests as
// the console sends them, its symlink, and its vanishing act.

#include "frame_bytes.h"
#include "test_files.h"

#include "child_process.h"
#include "sim_process.h"

#include "sim/line_timing.h"
#include "sim/reply_log.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using rv::testing::TempPath;

using namespace std::chrono_literals;
using rv::testing::BytesOf;
using rv::testing::ChildProcess;
using rv::testing::SimProcess;
using rv::testing::TextOf;

// Bounds one wait on a child. mbpoll() uses it twice, for the output and then for the exit, so a
// hung run can hold a test for up to 20 s.
constexpr auto kWait = 10s;

// Unique per test process, so parallel runs from several build trees do not
// share logs or links.
struct MbpollRun {
    std::optional<int> exitCode;
    std::string output;
};

// One poll (-1) of station 1 at 9600 8N1; -r counts registers from 1.
MbpollRun mbpoll(const std::string& program, const std::string& device,
                 const std::vector<std::string>& options,
                 const std::vector<std::string>& writeValues = {})
{
    // The caller's options are appended after these, and some tests repeat one, such as -a 7 or -o
    // 0.5, relying on the later value to win.
    std::vector<std::string> all{"-m", "rtu", "-b", "9600", "-P", "none", "-a", "1", "-t", "4",
                                 "-1", "-o", "2"};
    all.insert(all.end(), options.begin(), options.end());
    all.push_back(device);
    all.insert(all.end(), writeValues.begin(), writeValues.end());
    ChildProcess process(program, all, ChildProcess::Capture::OutputAndErrors);
    MbpollRun run;
    // Output is drained before the exit is awaited: a child blocked on a full pipe would never
    // end.
    run.output = process.readAll(kWait);
    run.exitCode = process.waitForExit(kWait);
    return run;
}

// "[3]: \t15000" lines of mbpoll's output, by reference number.
std::map<int, int> registersIn(const std::string& output)
{
    std::map<int, int> values;
    // Text after the digits is ignored. Output with no matching line gives an empty map, which no
    // expected map here equals.
    const std::regex line(R"(\[(\d+)\]:\s+(\d+))");
    for (auto match = std::sregex_iterator(output.begin(), output.end(), line);
         match != std::sregex_iterator(); ++match)
        values[std::stoi((*match)[1])] = std::stoi((*match)[2]);
    return values;
}

class SimWithMbpoll : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so without mbpoll these tests count
        // as skipped, not failed.
        m_mbpoll = rv::testing::FindOnPath("mbpoll");
        if (m_mbpoll.empty())
            GTEST_SKIP() << "mbpoll is not installed";
    }

    // A full path, because ChildProcess starts programs with posix_spawn, which does not search
    // PATH.
    std::string m_mbpoll;
};

// References run one ahead of register addresses: reference 1 is register 0. The values are those
// in kExampleReply, where 0D 80 is 3456 and FF 85 is 65413.
const std::map<int, int> kDefaultsByReference{{1, 3456},  {2, 100}, {3, 15000}, {4, 65413},
                                              {5, 10000}, {6, 0},   {7, 4000},  {8, 750}};

TEST_F(SimWithMbpoll, ReadsHoldingRegistersZeroToSeven)
{
    const std::string log = TempPath("sim_mbpoll_read.log");
    SimProcess sim({"--log", log});
    const MbpollRun run = mbpoll(m_mbpoll, sim.devicePath(), {"-r", "1", "-c", "8"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(registersIn(run.output), kDefaultsByReference) << run.output;

    const auto replies = rv::testing::ReadReplyLog(log);
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].kind, rv::sim::ReplyKind::Read);
    EXPECT_EQ(replies[0].held, rv::sim::kDefaultRegisters);
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(SimWithMbpoll, WritesOneParameterAndReadsItBack)
{
    SimProcess sim;
    // Reference 2561 is register 0x0A00, the range scaling coefficient.
    const MbpollRun write = mbpoll(m_mbpoll, sim.devicePath(), {"-r", "2561"}, {"20000"});
    EXPECT_EQ(write.exitCode, 0) << write.output;
    EXPECT_NE(write.output.find("Written 1 references"), std::string::npos) << write.output;

    // A second master session on the same port: the terminal survived the close.
    const MbpollRun read = mbpoll(m_mbpoll, sim.devicePath(), {"-r", "3", "-c", "1"});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    // Reference 3 is register 2, where the coefficient written through 0x0A00 shows up: 20000 in
    // place of the default 15000.
    EXPECT_EQ(registersIn(read.output), (std::map<int, int>{{3, 20000}})) << read.output;
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(SimWithMbpoll, ReadsOnTheWirePacedLine)
{
    SimProcess sim({"--wire-pace", "--address", "7"});
    const MbpollRun run = mbpoll(m_mbpoll, sim.devicePath(), {"-a", "7", "-r", "1", "-c", "8"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(registersIn(run.output), kDefaultsByReference) << run.output;
}

TEST_F(SimWithMbpoll, RefusedRegisterIsAnExceptionToTheMaster)
{
    SimProcess sim;
    // Reference 9 is register 8, one past the block read above. The refusal must arrive as a
    // Modbus exception; silence would show as a timeout.
    const MbpollRun run = mbpoll(m_mbpoll, sim.devicePath(), {"-r", "9", "-c", "1"});
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Illegal data address"), std::string::npos) << run.output;
}

// Each content fault, as an independent master reports it.
struct MasterFaultRow {
    // Becomes part of the test's name, so it may hold letters and digits but no spaces or dashes.
    const char* name;
    std::vector<std::string> simOptions;
    const char* error;
};

// Test listings show the row's name instead of its bytes.
void PrintTo(const MasterFaultRow& row, std::ostream* out)
{
    *out << row.name;
}

// WithParamInterface and not TestWithParam, because the base already derives from testing::Test
// and a second copy would be ambiguous.
class SimFaultsWithMbpoll : public SimWithMbpoll,
                            public testing::WithParamInterface<MasterFaultRow> {};

TEST_P(SimFaultsWithMbpoll, MasterSeesTheFault)
{
    SimProcess sim(GetParam().simOptions);
    // -o 0.5 replaces the 2 s timeout set in mbpoll(); the Late row needs its reply to miss this
    // half second.
    const MbpollRun run = mbpoll(m_mbpoll, sim.devicePath(), {"-r", "1", "-c", "8", "-o", "0.5"});
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(GetParam().error), std::string::npos) << run.output;
}

// Each test polls once, so the rates are 100 to hit that one request. The last argument makes
// names such as Table/SimFaultsWithMbpoll.MasterSeesTheFault/Dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, SimFaultsWithMbpoll,
    testing::Values(
        MasterFaultRow{"CorruptedCrc", {"--corrupt-crc", "100"}, "Invalid CRC"},
        MasterFaultRow{"DeviceFailure", {"--exception", "100"}, "Slave device or server failure"},
        MasterFaultRow{"Dropped", {"--drop", "100"}, "timed out"},
        MasterFaultRow{"Late", {"--late", "1500"}, "timed out"}),
    [](const auto& row) { return std::string(row.param.name); });

// The far end of the simulator's terminal, opened as the console opens a port.
class Port {
public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling one. No terminal mode is
    // set here, so the mode already in force applies; with the usual CR translation the 0D in
    // kExampleReply would arrive as 0A.
    explicit Port(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~Port()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    bool send(std::string_view text)
    {
        const auto bytes = BytesOf(text);
        // A short write and an error (-1) both count as failure, hence the signed comparison.
        return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Up to count bytes, as many as arrive before the deadline.
    std::string receive(std::size_t count, std::chrono::milliseconds timeout = 5s)
    {
        // One deadline covers the whole call, so a reply in many pieces gets no extra time per
        // piece.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd port{m_fd, POLLIN, 0};
            // Less than a millisecond left rounds down to 0 and ends the loop, as do a timeout and
            // a failed poll; what has arrived so far is still returned.
            if (left.count() <= 0 || ::poll(&port, 1, static_cast<int>(left.count())) <= 0)
                break;
            std::array<std::uint8_t, 256> chunk{};
            // The read stops at count, so surplus bytes stay in the terminal for the next call:
            // with 21 wanted and 16 in hand, at most 5 are read.
            const ssize_t got = ::read(m_fd, chunk.data(), std::min(chunk.size(), count - bytes.size()));
            if (got <= 0)
                break;
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        }
        return TextOf(bytes);
    }

private:
    int m_fd;
};

// Station 01, function 03, start 0000, count 0008, CRC 44 0C, and one filler byte 00 after the
// complete 8-byte request: 9 bytes in all.
const std::string kConsoleRead = "01 03 00 00 00 08 44 0C 00";
// The byte count 10 is hex for 16, two bytes for each of eight registers. With 3 bytes before the
// data and 2 of CRC after it, the reply is 21 bytes, the number the tests ask receive() for.
const std::string kExampleReply = "01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2";

TEST(SimProgram, AnswersTheConsolesReadWithItsFiller)
{
    SimProcess sim;
    Port port(sim.devicePath());
    ASSERT_TRUE(port.isOpen());
    ASSERT_TRUE(port.send(kConsoleRead));
    EXPECT_EQ(port.receive(21), kExampleReply);
}

TEST(SimProgram, SplitRepliesArriveWhole)
{
    SimProcess sim({"--split-gap", "2", "--wire-pace"});
    Port port(sim.devicePath());
    ASSERT_TRUE(port.send(kConsoleRead));
    EXPECT_EQ(port.receive(21), kExampleReply);
}

TEST(SimProgram, DriftLogsWhatEachReplyCarried)
{
    const std::string log = TempPath("sim_drift.log");
    SimProcess sim({"--drift", "--log", log});
    Port port(sim.devicePath());
    std::vector<std::string> replies;
    for (int i = 0; i < 3; ++i) {
        // Asks for one register, so the reply is 3 + 2 + 2 = 7 bytes.
        ASSERT_TRUE(port.send("01 03 00 00 00 01 84 0A 00"));
        replies.push_back(port.receive(7));
    }
    ASSERT_EQ(sim.stop(), 0);
    const auto logged = rv::testing::ReadReplyLog(log);
    ASSERT_EQ(logged.size(), 3U);
    for (std::size_t i = 0; i < logged.size(); ++i) {
        EXPECT_EQ(TextOf(logged[i].wire), replies[i]);
        // The moisture rises by 7 with each reply: 3456, 3463, 3470.
        EXPECT_EQ(logged[i].held[rv::sim::kMoisture], 3456 + 7 * i);
    }
    EXPECT_NE(replies[0], replies[1]);
}

TEST(SimProgram, LogsWhenEachReplysLastByteWasWritten)
{
    const std::string log = TempPath("sim_sent.log");
    SimProcess sim({"--wire-pace", "--log", log});
    Port port(sim.devicePath());
    // Taken before the send, as its partner is taken after the last byte came in, so the two
    // enclose the logged moment.
    const auto sentRequest = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.send(kConsoleRead));
    EXPECT_EQ(port.receive(21), kExampleReply);
    const auto receivedReply = std::chrono::steady_clock::now();
    ASSERT_EQ(sim.stop(), 0);

    std::vector<rv::sim::ReplySent> sent;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (const auto entry = rv::sim::ParseSentLog(line))
            sent.push_back(*entry);
    }
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].sequence, 1U);
    // On the master's own clock: no earlier than the request, its silence
    // and the paced reply allow, and before the master had the last byte.
    const auto at = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(sent[0].at));
    // The 9 request bytes, filler included, and 21 reply bytes make 30 character times, plus the
    // silence that ends the request. The times compare because steady_clock on Linux has one
    // origin for all processes.
    EXPECT_GE(at - sentRequest, rv::sim::kCharacterTime * (9 + 21) + rv::sim::kFrameSilence);
    EXPECT_LE(at, receivedReply);
}

TEST(SimProgram, FaultsHitOnlyTheFaultyWindow)
{
    const std::string log = TempPath("sim_faults.log");
    SimProcess sim({"--garbage", "3", "--corrupt-crc", "100", "--faults-for", "1", "--log", log});
    Port port(sim.devicePath());
    ASSERT_TRUE(port.send(kConsoleRead));
    // The 3 garbage bytes and then the 21 of the reply. Asking for 21 would leave 3 bytes behind
    // to spoil the next receive().
    const std::string faulty = port.receive(24);
    ASSERT_TRUE(port.send(kConsoleRead));
    EXPECT_EQ(port.receive(21), kExampleReply);
    ASSERT_EQ(sim.stop(), 0);

    const auto logged = rv::testing::ReadReplyLog(log);
    ASSERT_EQ(logged.size(), 2U);
    EXPECT_EQ(logged[0].fault, rv::sim::ReplyFault::Corrupted);
    EXPECT_EQ(TextOf(logged[0].wire), faulty);
    // Each byte takes three characters in the text, two digits and a space, so 9 skips the
    // garbage. What remains would equal the good reply if its CRC had not been altered.
    EXPECT_NE(faulty.substr(9), kExampleReply);
    EXPECT_EQ(logged[1].fault, rv::sim::ReplyFault::None);
}

TEST(SimProgram, LinkFollowsTheDeviceAndGoesOnStop)
{
    const std::string link = TempPath("sim_link_stop");
    SimProcess sim({"--link", link});
    EXPECT_EQ(std::filesystem::read_symlink(link), sim.devicePath());
    Port port(link);
    ASSERT_TRUE(port.send(kConsoleRead));
    EXPECT_EQ(port.receive(21), kExampleReply);
    EXPECT_EQ(sim.stop(), 0);
    // is_symlink looks at the link itself; exists() would follow it and call a leftover link to
    // the vanished device absent.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

TEST(SimProgram, RestartReplacesTheLink)
{
    const std::string link = TempPath("sim_link_restart");
    std::string firstDevice;
    {
        SimProcess first({"--link", link});
        firstDevice = first.devicePath();
        SimProcess second({"--link", link});
        EXPECT_EQ(std::filesystem::read_symlink(link), second.devicePath());
        // The first one stops without taking away the second one's link.
        EXPECT_EQ(first.stop(), 0);
        EXPECT_EQ(std::filesystem::read_symlink(link), second.devicePath());
    }
    // Leaving the block ended the second simulator, which still owned the link and so removed it.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// --link over something that is not a symlink: refused with one line, and
// the thing is left as it was.
struct TakenPath {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::function<bool(const std::string& path)> intact;
};

void PrintTo(const TakenPath& row, std::ostream* out)
{
    *out << row.name;
}

class LinkOverATakenPath : public testing::TestWithParam<TakenPath> {};

TEST_P(LinkOverATakenPath, IsRefusedAndTheFileKept)
{
    const std::string path = TempPath(std::string("sim_link_taken_") + GetParam().name);
    // Clears what an aborted run may have left, so that make starts from a free path.
    std::filesystem::remove_all(path);
    GetParam().make(path);
    ChildProcess sim(SimProcess::programPath(), {"--link", path}, ChildProcess::Capture::OutputAndErrors);
    const std::string said = sim.readAll(kWait);
    EXPECT_EQ(sim.waitForExit(kWait), 1);
    // The whole output is compared, so a further line on either stream fails the test.
    EXPECT_EQ(said, "rv7316e-sim: --link " + path + " is not a symbolic link; not replacing it: File exists\n");
    EXPECT_TRUE(GetParam().intact(path));
    std::filesystem::remove_all(path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkOverATakenPath,
    testing::Values(
        TakenPath{"RegularFile", [](const std::string& path) { std::ofstream(path) << "field notes\n"; },
                  [](const std::string& path) {
                      std::ifstream file(path);
                      std::stringstream text;
                      text << file.rdbuf();
                      return std::filesystem::is_regular_file(path) && text.str() == "field notes\n";
                  }},
        TakenPath{"Directory",
                  [](const std::string& path) {
                      // The file inside shows afterwards that the directory was not removed and
                      // made anew.
                      std::filesystem::create_directory(path);
                      std::ofstream(path + "/inside");
                  },
                  [](const std::string& path) { return std::filesystem::exists(path + "/inside"); }}),
    [](const auto& row) { return std::string(row.param.name); });

// The link replaced while the simulator runs is someone else's: it stays
// when the simulator stops, even one that leads to the same device.
struct Replacement {
    const char* name;
    std::function<void(const std::string& path, const std::string& device)> make;
};

void PrintTo(const Replacement& row, std::ostream* out)
{
    *out << row.name;
}

class LinkReplacedMeanwhile : public testing::TestWithParam<Replacement> {};

TEST_P(LinkReplacedMeanwhile, StaysWhenTheSimulatorStops)
{
    const std::string link = TempPath(std::string("sim_link_replaced_") + GetParam().name);
    const std::string staging = link + ".other";
    SimProcess sim({"--link", link});
    GetParam().make(staging, sim.devicePath());
    // rename swaps the new thing in at one step. Making it at link directly would not do:
    // create_symlink fails on an existing path, and an ofstream would write through the link into
    // the device.
    std::filesystem::rename(staging, link);
    EXPECT_EQ(sim.stop(), 0);
    // symlink_status does not follow the link, so one that leads to the device just gone still
    // counts as present.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    std::filesystem::remove(link);
}

// The second row has the same target as the simulator's own link, so comparing targets alone could
// not tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkReplacedMeanwhile,
    testing::Values(
        Replacement{"ByALinkElsewhere",
                    [](const std::string& path, const std::string&) {
                        std::filesystem::create_symlink("/dev/null", path);
                    }},
        Replacement{"ByANewLinkToTheSameDevice",
                    [](const std::string& path, const std::string& device) {
                        std::filesystem::create_symlink(device, path);
                    }},
        Replacement{"ByARegularFile", [](const std::string& path, const std::string&) { std::ofstream(path) << "x"; }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SimProgram, VanishesMidPollAfterItsReplies)
{
    const std::string link = TempPath("sim_link_vanish");
    SimProcess sim({"--vanish-after", "1", "--link", link});
    Port port(link);
    ASSERT_TRUE(port.send(kConsoleRead));
    ASSERT_EQ(port.receive(21), kExampleReply);
    // With the one reply spent, this request makes the simulator exit instead of answering; no
    // stop() is called.
    ASSERT_TRUE(port.send(kConsoleRead));
    EXPECT_EQ(sim.waitForExit(kWait), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    // The port that stayed open reads as hung up, as with a pulled adapter.
    EXPECT_EQ(port.receive(1, 1s), "");
}

TEST(SimProgram, PortClosedAndReopenedKeepsWorking)
{
    SimProcess sim;
    for (int i = 0; i < 3; ++i) {
        // Each pass closes the terminal at its end. On Linux the other side then sees a hang-up,
        // which the simulator has to outlast.
        Port port(sim.devicePath());
        ASSERT_TRUE(port.send(kConsoleRead));
        EXPECT_EQ(port.receive(21), kExampleReply) << "session " << i;
    }
}

TEST(SimProgram, HelpAndBadOptions)
{
    // Standard output alone is captured here, so the help must be printed there; the refusal below
    // may come on either stream.
    ChildProcess help(SimProcess::programPath(), {"--help"});
    EXPECT_NE(help.readAll(kWait).find("--vanish-after"), std::string::npos);
    EXPECT_EQ(help.waitForExit(kWait), 0);

    ChildProcess bad(SimProcess::programPath(), {"--drop", "150"},
                     ChildProcess::Capture::OutputAndErrors);
    EXPECT_NE(bad.readAll(kWait).find("invalid value for --drop"), std::string::npos);
    EXPECT_EQ(bad.waitForExit(kWait), 1);
}

}  // namespace

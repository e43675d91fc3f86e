// rv7316e-cli reaching the sensors through a gateway: rv7316e-sim listening
// as a transparent (RTU over TCP) or a Modbus TCP gateway on loopback, and a
// gateway the test plays itself on a loopback socket for the replies no
// simulator sends on purpose.

#include "child_process.h"
#include "program_run.h"
#include "sim_process.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::testing::ChildProcess;
using rv::testing::ContentsOf;
using rv::testing::Describe;
using rv::testing::LinesOf;
using rv::testing::ProgramRun;
using rv::testing::RunProgram;
using rv::testing::SimProcess;
using rv::testing::TempPath;

// Upper bound on each program run and on most waits for a child. It has to stay well above the 4
// seconds that the longest poll here is told to run.
constexpr auto kWait = 20s;

ProgramRun runCli(const std::vector<std::string>& arguments)
{
    return RunProgram(RV_CLI_PATH, arguments, kWait);
}

// "tcp://127.0.0.1:40123" -> "40123"
std::string portOf(const std::string& url)
{
    // The search runs from the end because the scheme has a colon of its own. Text with no colon
    // comes back whole, since npos + 1 wraps to 0.
    return url.substr(url.rfind(':') + 1);
}

// The CSV log's third column (the result) of every row after the header.
std::vector<std::string> resultsOf(const std::string& csv)
{
    // Rows are split at each comma, quoted or not, so the first two columns must not contain one.
    std::vector<std::string> results;
    const auto rows = LinesOf(ContentsOf(csv));
    // Starting at 1 skips the header, and an empty file gives no results at all.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream row(rows[i]);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        // A row with fewer than three fields is returned whole, so a failed comparison shows the
        // odd line itself.
        results.push_back(fields.size() > 2 ? fields[2] : rows[i]);
    }
    return results;
}

// Both kinds of gateway, as the simulator's listener option names them.
const std::vector<std::string> kListeners{"--tcp-listen", "--mbtcp-listen"};

// One program step through a gateway of each kind.
struct GatewayRow {
    // Also becomes part of the test's name, so it must be unique in the table and made of letters
    // and digits.
    const char* name;  // says what the row guards
    std::vector<std::string> simOptions;
    // Each command in turn, {port} standing for the gateway's address.
    std::vector<std::vector<std::string>> commands;
    // The last command's exit status and a pattern its output holds.
    int exitCode;
    // A regular expression searched for anywhere in the output, so a plain row only needs one
    // matching CSV line. Rows with ^ and $ pin the whole output.
    std::string output;
};

// GoogleTest finds this overload by argument type and prints the row's name in reports; without it
// the struct would be dumped as raw bytes.
void PrintTo(const GatewayRow& row, std::ostream* out)
{
    *out << row.name;
}

// The parameter is a tuple because testing::Combine pairs each row with each listener option.
class GatewayCommands : public testing::TestWithParam<std::tuple<GatewayRow, std::string>> {};

TEST_P(GatewayCommands, RunAsOverASerialLine)
{
    const auto& [row, listener] = GetParam();
    std::vector<std::string> options = row.simOptions;
    // Port 0 lets the system choose a free port, so tests do not collide. The address actually
    // taken is read back through devicePath().
    options.insert(options.begin(), {listener, "0"});
    // One simulator serves all commands of the row, so a later command sees what an earlier one
    // changed, such as a new offset or station address.
    SimProcess sim(options);
    ProgramRun run;
    // Each command is copied because the row is const and the placeholder is replaced in place.
    for (std::vector<std::string> command : row.commands) {
        for (std::string& argument : command) {
            if (argument == "{port}")
                argument = sim.devicePath();
        }
        run = runCli(command);
        if (&command != &row.commands.back() && run.exitCode != 0)
            break;
    }
    // run holds the last command that was started. If an earlier step fails the loop stops there,
    // and its status and output are what these checks compare and print.
    EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
    EXPECT_TRUE(std::regex_search(run.output, std::regex(row.output))) << Describe(run);
}

// Nine rows times two listeners make 18 tests. In SettingReadBack the last column is the raw
// register: -3.21 is stored as -321 hundredths, and 65536 - 321 = 65215. AddressChange starts the
// sensor at 7 and reads it at 33, so it passes only if the simulator kept the new address between
// two separate runs of the program.
INSTANTIATE_TEST_SUITE_P(
    Table, GatewayCommands,
    testing::Combine(
        testing::Values(
            GatewayRow{"Read", {}, {{"--port", "{port}", "read", "-f", "csv"}}, 0, "1,0,moisture,34.56,%,3456"},
            GatewayRow{"CommonAddressNamesTheSensor",
                       {"--address", "7"},
                       {{"--port", "{port}", "address"}},
                       0,
                       "^7\n$"},
            GatewayRow{"SettingReadBack",
                       {},
                       {{"--port", "{port}", "set", "offset", "-3.21"}, {"--port", "{port}", "read", "-f", "csv"}},
                       0,
                       "1,3,offset,-3.21,,65215"},
            GatewayRow{"AddressChange",
                       {"--address", "7"},
                       {{"--port", "{port}", "-t", "300", "address", "set", "33", "--from", "7"},
                        {"--port", "{port}", "-a", "33", "read", "-f", "csv"}},
                       0,
                       "33,0,moisture,34.56,%,3456"},
            GatewayRow{"Scan",
                       {"--address", "3", "--address", "5"},
                       {{"--port", "{port}", "scan", "--from", "1", "--to", "6", "--timeout", "100"}},
                       0,
                       "^address=3 moisture=34.56\naddress=5 moisture=35.56\n$"},
            GatewayRow{"ReplySplitByteByByte",
                       {"--split-gap", "2"},
                       {{"--port", "{port}", "read", "-f", "csv"}},
                       0,
                       "1,7,da_min,750,,750"},
            GatewayRow{"GarbageBeforeTheReply",
                       {"--garbage", "5"},
                       {{"--port", "{port}", "read", "-f", "csv"}},
                       0,
                       "1,0,moisture,34.56,%,3456"},
            GatewayRow{"DroppedReplyRetried",
                       {"--drop", "100", "--faults-for", "1"},
                       {{"--port", "{port}", "read", "-f", "csv"}},
                       0,
                       "1,0,moisture,34.56,%,3456"},
            GatewayRow{"SilentSensorIsNoReply",
                       {},
                       {{"--port", "{port}", "-a", "9", "-r", "0", "-t", "300", "read"}},
                       2,
                       "^$"}),
        testing::ValuesIn(kListeners)),
    [](const auto& row) {
        // The row name and the listener together keep names unique, for example ReadOverRtuOverTcp
        // and ReadOverModbusTcp.
        return std::string(std::get<0>(row.param).name) +
               (std::get<1>(row.param) == "--tcp-listen" ? "OverRtuOverTcp" : "OverModbusTcp");
    });

// SilentSensorIsNoReply checks the exit status over both gateways; this test adds the wording,
// which differs here because a Modbus TCP gateway reports the silence with an exception instead of
// sending nothing.
TEST(GatewayProgram, ModbusTcpGatewaysExceptionIsTheSensorNotAnswering)
{
    SimProcess sim({"--mbtcp-listen", "0"});
    // One retry is allowed, which makes the two attempts the message counts.
    const ProgramRun run = runCli({"--port", sim.devicePath(), "-a", "9", "-r", "1", "read"});
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.errors.find("station 9: no reply: exception 0B, gateway target device failed to respond (2 "
                              "attempts)"),
              std::string::npos)
        << Describe(run);
}

TEST(GatewayProgram, PollToCsvOverBothGateways)
{
    for (const std::string& listener : kListeners) {
        SimProcess sim({listener, "0", "--sensors", "2"});
        const std::string csv = TempPath("gateway_poll.csv");
        // A log left by an earlier run must not add to the rows counted below.
        std::filesystem::remove(csv);
        const ProgramRun run = runCli({"--port", sim.devicePath(), "poll", "--addresses", "1,2", "--interval", "50",
                                   "--count", "3", "--csv", csv});
        EXPECT_EQ(run.exitCode, 0) << listener << Describe(run);
        // Two stations polled three times give six rows. Comparing the whole vector also catches a
        // missing or an extra row.
        EXPECT_EQ(resultsOf(csv), std::vector<std::string>(6, "reply")) << listener;
        std::filesystem::remove(csv);
    }
}

// The connection drops mid-poll (the gateway goes away) and a listener is
// back on the same port: port-lost rows, then replies again, no box, no
// restart of the poll.
TEST(GatewayProgram, PollResumesWhenTheGatewayIsBack)
{
    for (const std::string& listener : kListeners) {
        // Held in an optional so that it can be destroyed in the middle of the test, before its
        // successor takes over the port.
        std::optional<SimProcess> first(std::in_place, std::vector<std::string>{listener, "0", "--vanish-after", "3"});
        const std::string url = first->devicePath();
        const std::string csv = TempPath("gateway_resume.csv");
        const std::string errors = TempPath("gateway_resume_errors");
        std::filesystem::remove(csv);
        // Standard output is read line by line while the poll runs; standard error goes to a file
        // that is examined after the program has ended.
        ChildProcess poll(RV_CLI_PATH, {"--port", url, "poll", "--interval", "100", "--duration", "4", "--csv", csv},
                          ChildProcess::Capture::StandardOutput, errors);
        // Waiting for the loss to be reported before a new gateway starts makes sure the poll has
        // really seen the outage. The loop also ends when no further line comes, and the checks
        // below then decide.
        for (std::optional<std::string> line; (line = poll.readLine(kWait));) {
            if (line->find("port lost") != std::string::npos)
                break;
        }
        // The first simulator must be gone before the second one can listen on the same port.
        ASSERT_TRUE(first->waitForExit(kWait)) << listener;
        first.reset();
        // The port is fixed this time, not 0, because the running poll keeps trying the address it
        // was started with.
        SimProcess second({listener, "127.0.0.1:" + portOf(url)});
        // The remaining output is read before the exit is awaited, since a process whose captured
        // output nobody reads can stall once the buffer is full.
        poll.readAll(kWait);
        // The status of the last failed poll, as over a serial port.
        EXPECT_EQ(poll.waitForExit(kWait), 4) << listener << ContentsOf(errors);
        const std::string diagnostics = ContentsOf(errors);
        EXPECT_NE(diagnostics.find("port lost: " + url + ": the gateway closed the connection"), std::string::npos)
            << diagnostics;
        EXPECT_NE(diagnostics.find(url + " is back; polling resumes"), std::string::npos) << diagnostics;
        const std::vector<std::string> results = resultsOf(csv);
        // Guards the iterator range and back() below, which need at least four rows and one row.
        // Six means the three replies, the loss and at least two more rows.
        ASSERT_GE(results.size(), 6U) << listener;
        // The first gateway goes away after three replies, so the fourth row has to be the loss.
        EXPECT_EQ(std::vector<std::string>(results.begin(), results.begin() + 4),
                  (std::vector<std::string>{"reply", "reply", "reply", "port-lost"}))
            << listener;
        EXPECT_EQ(results.back(), "reply") << listener;
        std::filesystem::remove(csv);
        std::filesystem::remove(errors);
    }
}

// A loopback listener whose backlog is full: the kernel drops further
// handshakes, so a connection to it stays in the making.
class FullBacklog {
public:
    // The address is bound with port 0 and then read back with getsockname, which must happen
    // before the fillers connect because they use the port it returns. Nothing ever accepts, so
    // the queue stays full for the object's lifetime. Linux still admits one finished connection
    // with a backlog of 0, hence more than one filler.
    FullBacklog()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 0);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int& filler : m_fillers) {
            // Non-blocking, so that connect returns at once; a blocking one would hang the
            // constructor on the first handshake the kernel drops.
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
        }
    }
    ~FullBacklog()
    {
        for (const int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }

    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }
    // Connections to it still sending their handshake (SYN_SENT, state 02
    // in /proc/net/tcp), the fillers' among them.
    int connecting() const
    {
        // The table writes ports as four upper-case hex digits after a colon, so port 40123 is
        // searched for as ":9CBB". That is five characters and a terminator.
        char port[8];
        std::snprintf(port, sizeof port, ":%04X", m_port);
        std::ifstream table("/proc/net/tcp");
        std::string line;
        // The first line holds column titles.
        std::getline(table, line);
        int count = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // Only the remote column is compared, so the listener's own entries, which have the
            // port on the local side, are not counted.
            if (remote.size() >= 5 && remote.substr(remote.size() - 5) == port && state == "02")
                ++count;
        }
        return count;
    }

private:
    int m_listener = -1;
    std::array<int, 3> m_fillers{};
    std::uint16_t m_port = 0;
};

// A stop signal while the gateway's connection is still being made ends
// a command at once, as at any other moment: poll with its summary, the
// others as stopped before their first request.
struct ConnectingStopRow {
    const char* name;
    std::vector<std::string> command;
    // 130 is the shell convention of 128 plus the signal number, SIGINT being 2. Poll ends with 0
    // instead, since stopping it is a normal way to finish.
    int exitCode;
    std::string said;  // on standard error, {url} standing for the gateway
};

void PrintTo(const ConnectingStopRow& row, std::ostream* out)
{
    *out << row.name;
}

class StopWhileConnecting : public testing::TestWithParam<ConnectingStopRow> {};

TEST_P(StopWhileConnecting, EndsTheCommandAtOnce)
{
    const ConnectingStopRow& row = GetParam();
    FullBacklog gateway;
    // The fillers' pending handshakes are already in this count, so only a rise above it shows
    // that the program has begun to connect.
    const int before = gateway.connecting();
    const std::string errors = TempPath("gateway_connecting_errors");
    std::vector<std::string> arguments{"--port", gateway.url()};
    arguments.insert(arguments.end(), row.command.begin(), row.command.end());
    ChildProcess command(RV_CLI_PATH, arguments, ChildProcess::Capture::StandardOutput, errors);
    const auto bound = std::chrono::steady_clock::now() + kWait;
    // Polls the kernel's table every 10 ms until the count changes or the bound passes; the
    // assertion after it tells the two apart.
    while (gateway.connecting() == before && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(gateway.connecting(), before) << "the program never began to connect";

    // Sent only once the handshake is known to be pending, otherwise the signal could arrive while
    // the program is still starting and test something else.
    command.sendSignal(SIGINT);
    // Tighter than kWait, so a command that stays in the connection attempt after the signal fails
    // the test.
    EXPECT_EQ(command.waitForExit(5s), row.exitCode) << ContentsOf(errors);
    // The braces are escaped because they are repetition operators in a regular expression.
    const std::string said = std::regex_replace(row.said, std::regex("\\{url\\}"), gateway.url());
    EXPECT_NE(ContentsOf(errors).find(said), std::string::npos) << ContentsOf(errors);
    std::filesystem::remove(errors);
}

// The three commands react differently to the same signal: poll still prints its statistics, read
// reports the interruption, and scan names the address it had reached and the range it was given.
INSTANTIATE_TEST_SUITE_P(
    Commands, StopWhileConnecting,
    testing::Values(ConnectingStopRow{"Poll", {"poll", "--interval", "1000"}, 0,
                                      "--- {url} station 1 poll statistics ---"},
                    ConnectingStopRow{"Read", {"read", "--address", "1"}, 130, "rv7316e-cli: interrupted by SIGINT\n"},
                    ConnectingStopRow{"Scan", {"scan", "--to", "3"}, 130,
                                      "scan: interrupted by SIGINT at address 1: 0 sensors at addresses 1-3"}),
    [](const testing::TestParamInfo<ConnectingStopRow>& row) { return std::string(row.param.name); });

// Three failures with two statuses: a refused connection and a bad address behind a mapped port
// name end with 4, a bad address on the command line itself with 1.
TEST(GatewayProgram, UnreachableAndMalformedAddresses)
{
    // A loopback port nobody listens on refuses at once.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the kernel picks a free one. The socket is never put
    // into listening state, and the number is read before it is closed.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    ::close(probe);

    const ProgramRun refused = runCli({"--port", "mbtcp://127.0.0.1:" + port, "read"});
    EXPECT_EQ(refused.exitCode, 4) << Describe(refused);
    EXPECT_NE(refused.errors.find("mbtcp://127.0.0.1:" + port + ": cannot connect: Connection refused"),
              std::string::npos)
        << Describe(refused);

    const ProgramRun malformed = runCli({"--port", "tcp://[::1:502", "read"});
    EXPECT_EQ(malformed.exitCode, 1) << Describe(malformed);
    EXPECT_NE(malformed.errors.find("invalid --port 'tcp://[::1:502': the IPv6 address has no closing ']'"),
              std::string::npos)
        << Describe(malformed);

    ::setenv("RV7316E_COM8", "mbtcp://gw:99999", 1);
    // COM8 is resolved through the RV7316E_COM8 variable set just before, whose port 99999 is
    // above the limit of 65535. The variable is removed right after the run so that later tests in
    // this process do not inherit it.
    const ProgramRun mapped = runCli({"--port", "COM8", "read"});
    ::unsetenv("RV7316E_COM8");
    EXPECT_EQ(mapped.exitCode, 4) << Describe(mapped);
    EXPECT_NE(mapped.errors.find("not a gateway address: the port '99999' is not a number from 1 to 65535"),
              std::string::npos)
        << Describe(mapped);
}

// A Modbus TCP gateway played by the test on a loopback socket: it answers
// each request with the replies a row gives, built from the request's own
// transaction id.
class ScriptedGateway {
public:
    // Each reply: a transaction id offset from the request's, a unit id, the PDU.
    struct Reply {
        // 0 answers the request; other values give a reply that belongs to a different
        // transaction. The sum is cut to 16 bits, so -1 on transaction 0 gives 65535.
        int transactionOffset;
        std::uint8_t unit;
        // Function code and data without the unit id. At most 254 bytes, because serve() writes
        // the length into a single byte.
        std::vector<std::uint8_t> pdu;
    };

    // The thread starts last, since serve() uses the listener and the replies as soon as it runs.
    // The port is known by then too, so url() is valid once the constructor returns.
    explicit ScriptedGateway(std::vector<Reply> replies) : m_replies(std::move(replies))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    // Shutting the listener down wakes a thread still blocked in accept when no program ever
    // connected. It does not touch an accepted connection, so the join returns only after the
    // client has closed its end; the gateway must therefore outlive the program run.
    ~ScriptedGateway()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    std::string url() const { return "mbtcp://127.0.0.1:" + std::to_string(m_port); }

private:
    // Serves a single connection and sends the complete list of replies for every request, so a
    // retry would get the same sequence again.
    void serve()
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        std::array<std::uint8_t, 260> request{};
        // One request per read: the program sends each whole and waits.
        while (::read(connection, request.data(), request.size()) >= 7) {
            // The id comes high byte first: 01 02 is 258.
            const int transaction = request[0] << 8 | request[1];
            for (const Reply& reply : m_replies) {
                const auto id = static_cast<std::uint16_t>(transaction + reply.transactionOffset);
                // Header fields in order: transaction id, protocol id 0, length, unit id. The
                // length counts the unit id as well as the PDU, so the 18 bytes of readPdu() give
                // 19.
                std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
                                                0, 0, 0, static_cast<std::uint8_t>(reply.pdu.size() + 1),
                                                reply.unit};
                frame.insert(frame.end(), reply.pdu.begin(), reply.pdu.end());
                // The program may already have left after the reply it wanted. MSG_NOSIGNAL turns
                // that into an error return instead of a SIGPIPE that would end the whole test
                // process. The break leaves only the reply loop; the next read then ends the outer
                // one.
                if (::send(connection, frame.data(), frame.size(), MSG_NOSIGNAL) < 0)
                    break;
            }
        }
        ::close(connection);
    }

    std::vector<Reply> m_replies;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

// Registers 0-7 of a read: moisture first, the other words 0.
std::vector<std::uint8_t> readPdu(std::uint16_t moisture)
{
    // Function code 3, then a byte count of 16 for eight registers of two bytes, then the first
    // register high byte first. A moisture of 1111 becomes 04 57 and is shown as 11.11.
    std::vector<std::uint8_t> pdu{0x03, 0x10, static_cast<std::uint8_t>(moisture >> 8),
                                  static_cast<std::uint8_t>(moisture)};
    // Fills up to the announced 16 data bytes; the added ones are zero.
    pdu.resize(2 + 16);
    return pdu;
}

struct MismatchRow {
    const char* name;
    // Sent in this order for each request, so a wrong reply placed first reaches the program
    // before the right one.
    std::vector<ScriptedGateway::Reply> replies;
    int exitCode;
    std::string output;  // text the CSV records hold
};

void PrintTo(const MismatchRow& row, std::ostream* out)
{
    *out << row.name;
}

// Uses one parameter per test, without a listener, because transaction and unit ids in a header
// exist only in Modbus TCP framing.
class MbapMismatches : public testing::TestWithParam<MismatchRow> {};

TEST_P(MbapMismatches, AreIgnoredAsAnotherStationsFrameIs)
{
    ScriptedGateway gateway(GetParam().replies);
    // With no retries the right reply has to be picked out of the answers to one single request,
    // so a program that gave up at the first mismatch could not recover by asking again.
    const ProgramRun run = runCli({"--port", gateway.url(), "-r", "0", "-t", "500", "read", "-f", "csv"});
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << Describe(run);
    EXPECT_NE(run.output.find(GetParam().output), std::string::npos) << Describe(run);
}

// The wrong replies all carry 1111, while the right ones carry 2222 or 3333, so accepting a wrong
// frame would show up as 11.11 in the record. The last row has one reply with a transaction id too
// high by one and one from unit 9, and must end with status 2, the same as a silent sensor.
INSTANTIATE_TEST_SUITE_P(
    Table, MbapMismatches,
    testing::Values(
        MismatchRow{"WrongTransactionThenTheReply", {{-1, 1, readPdu(1111)}, {0, 1, readPdu(2222)}}, 0,
                    "1,0,moisture,22.22,%,2222"},
        MismatchRow{"WrongUnitThenTheReply", {{0, 2, readPdu(1111)}, {0, 1, readPdu(3333)}}, 0,
                    "1,0,moisture,33.33,%,3333"},
        MismatchRow{"OnlyWrongOnesIsNoReply", {{1, 1, readPdu(1111)}, {0, 9, readPdu(1111)}}, 2, ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

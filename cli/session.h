#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"
#include "framing/function_codes.h"
#include "framing/request_frames.h"
#include "master/modbus_master.h"
#include "process/stop_signals.h"
#include "reply/read_request.h"
#include "reply/reply_frame.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace rv::cli {

inline constexpr std::uint8_t kReadFunction = kReadHoldingRegisters;

// What a silent sensor's message adds: the address may be wrong.
inline constexpr const char* kScanHint = "is the address right? `rv7316e-cli scan` lists the sensors that answer";

// The exit status of a transaction's outcome.
int exitCodeOf(master::Outcome outcome);
// "station 7", or the common address named as such.
std::string stationText(std::uint8_t station);

// A command ends through this with its exit status; a stop signal that
// abandoned it is said by RunCommand.
using Finish = std::function<void(int exitCode)>;

// A stop signal came while a command ran: the exchange in flight was
// abandoned and the command with it, wherever it stood.
struct StoppedBySignal {
    int signal;
    bool writeSent;  // the request abandoned was a write: it may have taken
};

// What every command shares: the port, the console, one transaction at a
// time and the stop signals that abandon it. Nothing here waits: each
// request finishes through the continuation it was given, called from the
// event loop (the program's one loop), or at once when a stop signal came
// before it could start.
class Session {
public:
    // An exchange's verdict; none when a stop signal abandoned it
    // (stoppedBy() says which), and the command ends then.
    using Finished = std::function<void(const std::optional<master::Verdict>& verdict)>;

    Session(const CliOptions& options, StopSignals& stopSignals);

    // Opens the port; opened is false (with the reason said) when it cannot.
    // done comes at once for a device; for a gateway once its connection has
    // settled (within kNetworkConnectTimeout): one that cannot be reached is
    // a port that cannot be opened. A stop signal meanwhile abandons the
    // opening: opened is false, nothing is said, and stoppedBy() tells.
    void open(std::function<void(bool opened)> done);

    // The commands read one register or the map's eight, always a count a
    // read can carry.
    void read(std::uint8_t station, std::uint16_t start, int count, Finished finished)
    {
        read(station, start, count, m_options.transaction, std::move(finished));
    }
    void read(std::uint8_t station, std::uint16_t start, int count, const master::TransactionSettings& settings,
              Finished finished);

    void write(std::uint8_t station, std::uint16_t reg, std::uint16_t value, Finished finished)
    {
        write(station, reg, value, m_options.transaction, std::move(finished));
    }
    void write(std::uint8_t station, std::uint16_t reg, std::uint16_t value,
               const master::TransactionSettings& settings, Finished finished);

    // The exit status of a verdict that is not a reply, said in one line,
    // with what it means for the command when given. Silence may mean the
    // wrong port: that one names the device, and, asked to, points at scan
    // for a wrong address.
    int fail(const std::string& what, const master::Verdict& verdict, const std::string& consequence = {},
             bool pointAtScan = false);

    // The port as given, and the device it stood for when that differs:
    // "COM1 (/dev/ttyUSB0)".
    std::string portText() const;

    const CliOptions& options() const { return m_options; }
    Console& console() { return m_console; }
    master::ModbusMaster& master() { return m_master; }
    StopSignals& stopSignals() { return m_stopSignals; }
    // The stop that abandoned an exchange, once one has.
    const std::optional<StoppedBySignal>& stoppedBy() const { return m_stoppedBy; }

private:
    // The outcome of an opening said when it failed; whether it opened.
    bool opened(const master::PortOpening& opening);
    // One transaction; a stop signal ends it without a verdict.
    void exchange(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
                  const master::TransactionSettings& settings, bool isWrite, Finished finished);
    // The exchange in flight ends: with its verdict, or abandoned.
    void end(const std::optional<master::Verdict>& verdict);

    const CliOptions& m_options;
    StopSignals& m_stopSignals;
    Console m_console;
    master::ModbusMaster m_master;
    std::optional<StoppedBySignal> m_stoppedBy;
    std::function<void(bool)> m_opening;  // a gateway's connection is awaited
    Finished m_finished;                  // an exchange is in flight
    bool m_writing = false;               // and it is a write
    // To the master's verdict, while an exchange is in flight.
    QMetaObject::Connection m_finishedConnection;
};

}  // namespace rv::cli

#pragma once

#include "master/run_log.h"
#include "master/setting_values.h"
#include "master/transaction.h"
#include "publish/broker_url.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace rv::cli {

// The exit status of every command, as --help and the manual page list it.
enum ExitCode {
    kExitSuccess = 0,
    kExitUsage = 1,
    kExitNoReply = 2,
    kExitBadReply = 3,  // a bad or exception reply
    kExitPort = 4,      // the port cannot be opened, or went away
    kExitReadBack = 5,  // the sensor holds another value than written
    kExitOutput = 6,    // the log, the spool or standard output could not be written
    kExitBroker = 7,    // the broker refused the login or the TLS handshake failed
};

enum class Command { Read, Set, Address, AddressSet, Scan, Poll, HaForget };
enum class Format { Text, Json, Csv };
// poll's records on standard output.
enum class PollFormat { Text, Csv, Jsonl, Influx };

// A command line that parsed: the command and everything it needs, each
// value already checked.
struct CliOptions {
    Command command = Command::Read;
    QString port = QStringLiteral("COM1");
    // The station the command talks to, when --address was given.
    std::optional<std::uint8_t> address;
    master::TransactionSettings transaction;
    Format format = Format::Text;
    // --trace: every request and reply in hex on standard error.
    bool trace = false;

    // set
    master::Setting setting;
    double value = 0;
    std::uint16_t word = 0;

    // address set
    std::uint8_t newAddress = 0;
    std::optional<std::uint8_t> fromAddress;

    // scan
    std::uint8_t scanFrom = 1;
    std::uint8_t scanTo = 250;

    // poll: the addresses of --addresses, in order, or the one of --address
    // (1 when neither is given).
    std::vector<std::uint8_t> pollAddresses{1};
    // End the run with kExitPort when the port goes away, instead of
    // waiting for it to return.
    bool exitOnLoss = false;
    PollFormat pollFormat = PollFormat::Text;
    int intervalMs = 1000;
    std::optional<long> count;
    std::optional<double> durationSeconds;
    QString csvPath;
    // --csv-rotate daily: a file a local day, NAME-YYYY-MM-DD.csv.
    master::LogRotation csvRotation = master::LogRotation::None;

    // poll --mqtt: publishing to a broker.
    std::optional<publish::BrokerUrl> mqtt;
    QString mqttCa;
    QString mqttTopic;  // empty: rv7316e/<host>/<port>
    QString line;       // empty: <host>-<port>
    QString mqttUser;
    QString mqttPasswordFile;
    int offlineAfter = 3;
    // --ha-discovery: Home Assistant's discovery prefix.
    std::optional<QString> haDiscovery;
    QString spoolDirectory;  // empty: the spool is in memory
    // ha-forget: only the devices of pollAddresses (--addresses), not the
    // whole line.
    bool forgetSome = false;
    std::uint64_t spoolMax = 256ULL * 1024 * 1024;
};

// What to do: run the options, or print text and leave with a status
// (help and version on standard output, a usage error as one line on
// standard error).
struct ParsedCommandLine {
    std::optional<CliOptions> options;
    QString output;
    QString error;
    int exitCode = kExitSuccess;
};

// arguments without the program name.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace rv::cli

#include "cli/cli_commands.h"

#include "cli/poll_publishing.h"
#include "cli/record_output.h"
#include "framing/function_codes.h"
#include "framing/request_frames.h"
#include "master/address_change.h"
#include "master/poll_log.h"
#include "master/poll_loop.h"
#include "master/poll_record.h"
#include "master/record_fields.h"
#include "master/register_readings.h"
#include "master/serial_master.h"
#include "process/stop_signals.h"
#include "publish/influx_record.h"
#include "publish/json_record.h"
#include "reply/read_request.h"
#include "reply/reply_decoder.h"
#include "reply/reply_frame.h"
#include "sensor/register_map.h"
#include "trend/address_list.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#define RV_ISATTY _isatty
#define RV_FILENO _fileno
#else
#include <unistd.h>
#define RV_ISATTY isatty
#define RV_FILENO fileno
#endif

namespace rv::cli {

namespace {

using master::Outcome;
using master::Verdict;

constexpr std::uint8_t kReadFunction = kReadHoldingRegisters;
constexpr std::uint8_t kDefaultStation = 1;
// What a silent sensor's message adds: the address may be wrong.
constexpr const char* kScanHint = "is the address right? `rv7316e-cli scan` lists the sensors that answer";

// Standard output takes records (through RecordOutput, every write
// checked), standard error diagnostics; both one line at a time and written
// at once, so a pipe or a killed process loses nothing. A progress bar,
// when shown, is wiped before a record or a diagnostic (on a terminal both
// streams share its line) and drawn again after it; a summary ends it.
class Console {
public:
    Console() : m_progress(RV_ISATTY(RV_FILENO(stderr)) != 0) {}

    void record(const std::string& line)
    {
        hideProgress();
        m_output.write(line);
        showProgress();
    }

    RecordOutput& output() { return m_output; }

    void diagnostic(const std::string& line)
    {
        hideProgress();
        std::fputs(("rv7316e-cli: " + line + '\n').c_str(), stderr);
        std::fflush(stderr);
        showProgress();
    }

    // A line of the wire trace, as it is.
    void trace(const QString& line)
    {
        hideProgress();
        std::fputs((line.toStdString() + '\n').c_str(), stderr);
        std::fflush(stderr);
        showProgress();
    }

    // A summary line, without the program's name in front.
    void summary(const std::string& line)
    {
        endProgress();
        std::fputs((line + '\n').c_str(), stderr);
        std::fflush(stderr);
    }

    bool showsProgress() const { return m_progress; }

    void progress(int done, int total, int found)
    {
        if (!m_progress)
            return;
        m_bar = Bar{done, total, found};
        showProgress();
    }

    // Wipes the bar for good, until the next progress().
    void endProgress()
    {
        hideProgress();
        m_bar.reset();
    }

private:
    struct Bar {
        int done;
        int total;
        int found;
    };

    void showProgress()
    {
        if (!m_bar)
            return;
        constexpr int kWidth = 40;
        const int filled = m_bar->total > 0 ? m_bar->done * kWidth / m_bar->total : kWidth;
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(kWidth - filled), '.');
        std::fprintf(stderr, "\r[%s] %d/%d, %d found", bar.c_str(), m_bar->done, m_bar->total, m_bar->found);
        std::fflush(stderr);
        m_barShown = true;
    }

    void hideProgress()
    {
        if (!m_barShown)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_barShown = false;
    }

    RecordOutput m_output{RV_FILENO(stdout)};
    bool m_progress;
    std::optional<Bar> m_bar;
    bool m_barShown = false;
};

int exitCodeOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Reply:
        return kExitSuccess;
    case Outcome::NoReply:
        return kExitNoReply;
    case Outcome::Exception:
    case Outcome::BadReply:
        return kExitBadReply;
    case Outcome::PortLost:
        return kExitPort;
    }
    return kExitBadReply;
}

std::string stationText(std::uint8_t station)
{
    return station == kUniversalStation ? "the common address 250" : "station " + std::to_string(station);
}

std::string hexWord(std::uint16_t word)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

// A stop signal came while a command ran: the exchange in flight was
// abandoned and the command with it, wherever it stood.
struct StoppedBySignal {
    int signal;
    bool writeSent;  // the request abandoned was a write: it may have taken
};

// What every command shares: the port, the console, one transaction at a
// time and the stop signals that abandon it.
class Session {
public:
    Session(const CliOptions& options, StopSignals& stopSignals) : m_options(options), m_stopSignals(stopSignals)
    {
        m_master.setTracing(options.trace);
        QObject::connect(&m_master, &master::SerialMaster::traced, &m_master,
                         [this](const QString& line) { m_console.trace(line); });
    }

    // Opens the port; false (with the reason said) when it cannot.
    bool open()
    {
        master::PortOpening opening = m_master.open(m_options.port);
        // A gateway's connection is made first: one that cannot be reached
        // is a port that cannot be opened.
        if (opening.failure == master::OpenFailure::None)
            opening = m_master.awaitConnection();
        if (opening.failure == master::OpenFailure::None)
            return true;
        std::string message = opening.message.toStdString();
        if (opening.device != m_options.port && !opening.device.isEmpty())
            message = m_options.port.toStdString() + " (" + message + ")";
        m_console.diagnostic(message);
        return false;
    }

    // The commands read one register or the map's eight, always a count a
    // read can carry.
    Verdict read(std::uint8_t station, std::uint16_t start, int count)
    {
        return read(station, start, count, m_options.transaction);
    }

    Verdict read(std::uint8_t station, std::uint16_t start, int count, const master::TransactionSettings& settings)
    {
        const std::optional<ReadRequest> request = MakeReadRequest(station, start, count, kReadFunction);
        if (!request) {
            Verdict refused;
            refused.outcome = Outcome::BadReply;
            refused.reason = "no read of " + std::to_string(count) + " registers";
            return refused;
        }
        return exchange(request->frame.bytes(), request->reply, settings, false);
    }

    Verdict write(std::uint8_t station, std::uint16_t reg, std::uint16_t value)
    {
        return write(station, reg, value, m_options.transaction);
    }

    Verdict write(std::uint8_t station, std::uint16_t reg, std::uint16_t value,
                  const master::TransactionSettings& settings)
    {
        const RequestFrame frame = BuildStationWrite(station, reg, value);
        return exchange(frame.bytes(), AwaitWriteEcho(station, reg, value), settings, true);
    }

    // The exit status of a verdict that is not a reply, said in one line,
    // with what it means for the command when given. Silence may mean the
    // wrong port: that one names the device, and, asked to, points at scan
    // for a wrong address.
    int fail(const std::string& what, const Verdict& verdict, const std::string& consequence = {},
             bool pointAtScan = false)
    {
        std::string line = what + ": " + master::VerdictText(verdict);
        if (verdict.outcome == Outcome::NoReply)
            line += " on " + portText();
        if (pointAtScan && verdict.outcome == Outcome::NoReply && verdict.hindrance == master::SendHindrance::None)
            line += std::string("; ") + kScanHint;
        if (!consequence.empty())
            line += "; " + consequence;
        m_console.diagnostic(line);
        return exitCodeOf(verdict.outcome);
    }

    // The port as given, and the device it stood for when that differs:
    // "COM1 (/dev/ttyUSB0)".
    std::string portText() const
    {
        const std::string port = m_options.port.toStdString();
        const std::string device = m_master.device().toStdString();
        return device.empty() || device == port ? port : port + " (" + device + ")";
    }

    const CliOptions& options() const { return m_options; }
    Console& console() { return m_console; }
    master::SerialMaster& master() { return m_master; }
    StopSignals& stopSignals() { return m_stopSignals; }

private:
    // One transaction, waited for in a local event loop; a stop signal ends
    // the wait and throws StoppedBySignal.
    Verdict exchange(std::span<const std::uint8_t> request, const AwaitedReply& awaited,
                     const master::TransactionSettings& settings, bool isWrite)
    {
        std::optional<Verdict> verdict;
        QEventLoop wait;
        const auto finished = QObject::connect(&m_master, &master::SerialMaster::finished, &wait,
                                               [&](const Verdict& ended) {
                                                   verdict = ended;
                                                   wait.quit();
                                               });
        const auto stopped = QObject::connect(&m_stopSignals, &StopSignals::arrived, &wait, &QEventLoop::quit);
        if (!m_stopSignals.received()) {
            m_master.start(request, awaited, settings);
            if (!verdict)
                wait.exec();
        }
        QObject::disconnect(finished);
        QObject::disconnect(stopped);
        if (verdict)
            return *verdict;
        m_master.cancel();
        throw StoppedBySignal{*m_stopSignals.received(), isWrite};
    }

    const CliOptions& m_options;
    StopSignals& m_stopSignals;
    Console m_console;
    master::SerialMaster m_master;
};

int runRead(Session& session)
{
    const std::uint8_t station = session.options().address.value_or(kDefaultStation);
    const Verdict verdict = session.read(station, 0, master::kRegisterCount);
    if (verdict.outcome != Outcome::Reply)
        return session.fail(stationText(station), verdict, {}, station != kUniversalStation);
    const std::string answering = std::to_string(verdict.frame[0]);
    Console& console = session.console();
    if (session.options().format == Format::Csv)
        console.record("address,register,name,value,unit,raw");
    for (const master::RegisterReading& reading : master::ReadingsOf(verdict.frame, 0)) {
        const sensor::RegisterRow& sensorRegister = sensor::kRegisters[static_cast<std::size_t>(reading.index)];
        const std::string name(sensorRegister.name);
        const std::string unit(sensorRegister.unit);
        switch (session.options().format) {
        case Format::Text: {
            char line[128];
            std::snprintf(line, sizeof line, "%-8s %9s %-1s  raw %5u %s", name.c_str(), reading.text.c_str(),
                          unit.c_str(), reading.word, hexWord(reading.word).c_str());
            console.record(line);
            break;
        }
        case Format::Json:
            console.record("{\"address\":" + answering + ",\"register\":" + std::to_string(reading.index) +
                           ",\"name\":" + master::JsonString(name) + ",\"value\":" + reading.text +
                           ",\"unit\":" + master::JsonString(unit) + ",\"raw\":" + std::to_string(reading.word) + "}");
            break;
        case Format::Csv:
            console.record(answering + "," + std::to_string(reading.index) + "," + master::CsvField(name) + "," +
                           master::CsvField(reading.text) + "," + master::CsvField(unit) + "," +
                           std::to_string(reading.word));
            break;
        }
    }
    return kExitSuccess;
}

// How long a probe of the quick scan waits: a reply at 9600 baud is back
// well within it, and 249 empty addresses take about 12 s, half of a scan
// at its default timeout.
constexpr std::chrono::milliseconds kQuickProbeTimeout{50};

// The addresses 1-249 that answer, probed once each at a short timeout (or
// the shorter one of --timeout): enough to name the sensors of a line in a
// refusal, not a scan's thorough look.
std::vector<std::uint8_t> quickScan(Session& session)
{
    master::TransactionSettings quick = session.options().transaction;
    quick.timeout = std::min(quick.timeout, kQuickProbeTimeout);
    quick.retries = 0;
    Console& console = session.console();
    constexpr int kLast = kUniversalStation - 1;
    std::vector<std::uint8_t> found;
    for (int address = 1; address <= kLast; ++address) {
        console.progress(address - 1, kLast, static_cast<int>(found.size()));
        const auto station = static_cast<std::uint8_t>(address);
        const Outcome outcome = session.read(station, 0, 1, quick).outcome;
        if (outcome == Outcome::PortLost)
            break;
        if (outcome == Outcome::Reply || outcome == Outcome::Exception)
            found.push_back(station);
    }
    console.endProgress();
    return found;
}

// What to do when the replies at the common address collide.
enum class OnCollision {
    PointToScan,  // reading the address: scan finds them
    RefuseWrite,  // a write at 250 would reach every sensor: name them
};

std::string refusalOfTheWrite(Session& session)
{
    const std::vector<std::uint8_t> found = quickScan(session);
    if (found.empty())
        return "nothing was written; a quick scan found no sensor: name one with --address N "
               "(scan with a longer --timeout lists them)";
    std::string list;
    for (const std::uint8_t address : found)
        list += (list.empty() ? "" : ", ") + std::to_string(address);
    return "nothing was written; a quick scan found " +
           (found.size() == 1 ? "the sensor at " + list + ": name it" : "sensors at " + list + ": name one") +
           " with --address N";
}

// The address of the one sensor on the line, read at the common address;
// none (said why, with the exit status) when it cannot be.
std::optional<std::uint8_t> readLoneAddress(Session& session, int& exitCode, OnCollision onCollision)
{
    const Verdict verdict = session.read(kUniversalStation, 0, 1);
    if (verdict.outcome == Outcome::Reply)
        return verdict.frame[0];
    if (verdict.outcome == Outcome::BadReply) {
        // Every sensor answers 250 at once: on a shared line the replies
        // meet and only garbled bytes arrive.
        const std::string advice = onCollision == OnCollision::PointToScan ? "scan lists their own addresses"
                                                                           : refusalOfTheWrite(session);
        session.console().diagnostic("collision at the common address 250: only garbled replies came (" +
                                     verdict.reason + ", " + std::to_string(verdict.attempts) +
                                     " attempts), as when several sensors answer at once; " + advice);
        exitCode = kExitBadReply;
        return std::nullopt;
    }
    exitCode = session.fail(stationText(kUniversalStation), verdict);
    return std::nullopt;
}

// A write to the common address reaches every sensor on the line: it goes
// ahead only when exactly one answers there. False (said why, with the exit
// status) when it may not.
bool loneSensorAt(std::uint8_t station, Session& session, int& exitCode)
{
    return station != kUniversalStation || readLoneAddress(session, exitCode, OnCollision::RefuseWrite);
}

int runSet(Session& session)
{
    const CliOptions& options = session.options();
    const std::uint8_t station = options.address.value_or(kUniversalStation);
    int exitCode = kExitSuccess;
    if (!loneSensorAt(station, session, exitCode))
        return exitCode;
    const std::string name(options.setting.name);
    const Verdict written = session.write(station, master::SettingRegister(options.setting), options.word);
    if (written.outcome != Outcome::Reply)
        return session.fail("write of " + name + " to " + stationText(station), written, {},
                            station != kUniversalStation);

    const auto reg = static_cast<std::uint16_t>(options.setting.index);
    const Verdict readBack = session.read(station, reg, 1);
    if (readBack.outcome != Outcome::Reply)
        return session.fail("read-back of " + name + " from " + stationText(station), readBack);
    const auto readings = master::ReadingsOf(readBack.frame, options.setting.index);
    const std::string expected = RegisterValueText(options.setting.index, options.word).value_or("?");
    if (readings.empty() || readings[0].word != options.word) {
        session.console().diagnostic("read-back differs: the sensor holds " + name + " " +
                                     (readings.empty() ? std::string("?") : readings[0].text) + ", not " + expected);
        return kExitReadBack;
    }
    session.console().record(name + " " + readings[0].text);
    return kExitSuccess;
}

int runAddress(Session& session)
{
    int exitCode = kExitSuccess;
    const auto address = readLoneAddress(session, exitCode, OnCollision::PointToScan);
    if (address)
        session.console().record(std::to_string(*address));
    return exitCode;
}

// Says what an address change came to; its exit status.
int reportAddressChange(Session& session, const master::AddressChange& change, const Verdict& last)
{
    using master::AddressChangeResult;
    Console& console = session.console();
    const std::string oldText = std::to_string(change.oldAddress());
    const std::string newText = std::to_string(change.newAddress());
    const auto textOf = [](const std::optional<Verdict>& verdict) {
        return verdict ? master::VerdictText(*verdict) : std::string("?");
    };
    switch (change.result()) {
    case AddressChangeResult::Changed:
        console.record(newText);
        return kExitSuccess;
    case AddressChangeResult::ChangedEchoLost:
        console.diagnostic("the echo of the address write was lost (" + textOf(change.written()) +
                           "); the sensor answers at its new address " + newText);
        console.record(newText);
        return kExitSuccess;
    case AddressChangeResult::AlreadyThere:
        console.diagnostic("the sensor already has address " + newText + "; nothing was written");
        console.record(newText);
        return kExitSuccess;
    case AddressChangeResult::OldDoesNotAnswer:
        return session.fail(stationText(change.oldAddress()), *change.atOld(), "nothing was written");
    case AddressChangeResult::NewTaken: {
        const Verdict& atNew = *change.atNew();
        if (atNew.outcome == Outcome::BadReply) {
            console.diagnostic(change.newAddress() == kUniversalStation
                                   ? "several sensors answer the common address 250 (" + textOf(atNew) +
                                         "): a sensor given 250 could not be told from them; nothing was written"
                                   : "address " + newText + " is taken: only garbled replies came there (" +
                                         textOf(atNew) + "), as from several sensors; nothing was written");
        } else {
            const std::uint8_t answering = atNew.frame.at(0);
            console.diagnostic("address " + newText + " is taken: " +
                               (answering == change.newAddress() ? std::string("a sensor")
                                                                 : "the sensor at " + std::to_string(answering)) +
                               " answers there; nothing was written");
        }
        return kExitBadReply;
    }
    case AddressChangeResult::WriteRefused:
        return session.fail("address change at " + stationText(change.oldAddress()), *change.written());
    case AddressChangeResult::NotTaken:
        console.diagnostic("the sensor does not answer at its new address " + newText + " (" + textOf(change.atNew()) +
                           ") and still answers at " + oldText + ": the change did not take");
        return kExitReadBack;
    case AddressChangeResult::NoEcho:
        console.diagnostic("address change at " + stationText(change.oldAddress()) + ": no echo in " +
                           std::to_string(change.writes()) + (change.writes() == 1 ? " write (" : " writes (") +
                           textOf(change.written()) + "), and the sensor still answers at " + oldText +
                           ": its address is unchanged");
        return exitCodeOf(change.written()->outcome);
    case AddressChangeResult::NewUnclear:
        return session.fail("confirming read at " + stationText(change.newAddress()), *change.atNew(),
                            "the address was written");
    case AddressChangeResult::Lost:
        console.diagnostic("after the address write the sensor answers neither at its new address " + newText + " (" +
                           textOf(change.atNew()) + ") nor at " + oldText + " (" + textOf(change.atOld()) +
                           "): its address is unknown now; scan lists the addresses that answer (address reads "
                           "it when the sensor is alone on the line)");
        return kExitNoReply;
    case AddressChangeResult::PortLost:
        return session.fail("address change at " + stationText(change.oldAddress()), last);
    case AddressChangeResult::Undecided:
        break;
    }
    return kExitBadReply;
}

int runAddressSet(Session& session)
{
    const CliOptions& options = session.options();
    int exitCode = kExitSuccess;
    std::optional<std::uint8_t> old = options.fromAddress ? options.fromAddress : options.address;
    // The common address reaches every sensor: the change goes ahead only
    // for the one sensor on the line, at the own address its reply names.
    const bool findOld = !old || *old == kUniversalStation;
    if (findOld)
        old = readLoneAddress(session, exitCode, OnCollision::RefuseWrite);
    if (!old)
        return exitCode;

    master::AddressChange change(*old, options.newAddress, findOld, options.transaction.retries + 1);
    // The change counts the write's attempts itself: each write is sent once.
    master::TransactionSettings once = options.transaction;
    once.retries = 0;
    Verdict last;
    for (auto request = change.start(); request; request = change.next(last)) {
        last = request->action == master::AddressChange::Action::Write
                   ? session.write(request->station, kAddressRegister, options.newAddress, once)
                   : session.read(request->station, 0, 1);
    }
    return reportAddressChange(session, change, last);
}

// How a scan went, for its summary.
struct ScanTally {
    int found = 0;
    int bad = 0;
};

std::string scanSummary(const CliOptions& options, const ScanTally& tally, const QElapsedTimer& elapsed)
{
    char summary[160];
    std::snprintf(summary, sizeof summary, "%d %s at addresses %d-%d, %.1f s", tally.found,
                  tally.found == 1 ? "sensor" : "sensors", options.scanFrom, options.scanTo,
                  static_cast<double>(elapsed.elapsed()) / 1000);
    return summary;
}

int runScan(Session& session)
{
    const CliOptions& options = session.options();
    Console& console = session.console();
    QElapsedTimer elapsed;
    elapsed.start();
    const int total = options.scanTo - options.scanFrom + 1;
    ScanTally tally;
    if (options.format == Format::Csv)
        console.record("address,moisture,detail");
    for (int address = options.scanFrom; address <= options.scanTo; ++address) {
        console.progress(address - options.scanFrom, total, tally.found);
        const auto station = static_cast<std::uint8_t>(address);
        Verdict verdict;
        try {
            verdict = session.read(station, 0, 1);
        } catch (const StoppedBySignal& stopped) {
            console.summary("scan: interrupted by " + SignalName(stopped.signal) + " at address " +
                            std::to_string(address) + ": " + scanSummary(options, tally, elapsed));
            return ExitStatusAfter(stopped.signal);
        }
        // At 250 every sensor answers with its own address: only a sensor
        // that holds 250 itself is found there.
        const bool answered = (verdict.outcome == Outcome::Reply || verdict.outcome == Outcome::Exception) &&
                              (station != kUniversalStation || verdict.frame[0] == kUniversalStation);
        if (verdict.outcome == Outcome::PortLost)
            return session.fail("scan at " + stationText(station), verdict);
        if (verdict.outcome == Outcome::BadReply) {
            ++tally.bad;
            console.diagnostic("address " + std::to_string(address) + ": " + master::VerdictText(verdict));
        }
        if (!answered)
            continue;
        ++tally.found;
        std::string moisture;
        if (verdict.outcome == Outcome::Reply) {
            const auto readings = master::ReadingsOf(verdict.frame, 0);
            moisture = readings.empty() ? std::string() : readings[0].text;
        }
        const std::string detail = master::VerdictText(verdict);
        switch (options.format) {
        case Format::Text:
            console.record("address=" + std::to_string(address) +
                           (moisture.empty() ? " " + detail : " moisture=" + moisture));
            break;
        case Format::Json:
            console.record("{\"address\":" + std::to_string(address) +
                           ",\"moisture\":" + (moisture.empty() ? "null" : moisture) +
                           ",\"detail\":" + master::JsonString(detail) + "}");
            break;
        case Format::Csv:
            console.record(std::to_string(address) + "," + master::CsvField(moisture) + "," + master::CsvField(detail));
            break;
        }
    }
    console.progress(total, total, tally.found);
    console.summary("scan: " + scanSummary(options, tally, elapsed));
    if (tally.found > 0)
        return kExitSuccess;
    return tally.bad > 0 ? kExitBadReply : kExitNoReply;
}

std::string kindText(master::FileKind kind)
{
    switch (kind) {
    case master::FileKind::Fifo:
        return " is a FIFO, not a regular file";
    case master::FileKind::Device:
        return " is a device, not a regular file";
    case master::FileKind::Socket:
        return " is a socket, not a regular file";
    case master::FileKind::Other:
        break;
    }
    return " is not a regular file";
}

// Why the --csv log cannot be used, for standard error.
std::string logProblemText(const std::string& path, const master::PollLogStatus& status)
{
    switch (status.problem) {
    case master::PollLogProblem::CannotOpen:
        return "cannot write " + path + ": " + status.systemText();
    case master::PollLogProblem::NotRegularFile:
        return path + kindText(status.kind) + "; not logging to it";
    case master::PollLogProblem::DanglingLink:
        return path + " is a symbolic link to a missing file; not making a log there";
    case master::PollLogProblem::OtherColumns:
        return path + " holds other columns; not appending to it";
    case master::PollLogProblem::Locked:
        return path + " is being written by another program; not appending to it";
    case master::PollLogProblem::WriteFailed:
        return "writing " + path + " failed: " + status.systemText();
    case master::PollLogProblem::None:
        break;
    }
    return {};
}

// A log whose last row a run cut off, said once for the file.
std::string cutRowText(const std::string& path)
{
    return path + ": its last row was cut off (no line end); new rows start on a line of their own";
}

// What a poll's standard output holds at most while a slow reader catches
// up: some hundreds of records, seconds of a fast poll.
constexpr std::size_t kOutputBuffer = 64 * 1024;
// How long the end of a run waits for a slow reader to take what is queued.
constexpr std::chrono::milliseconds kOutputDrain{500};

// rv7316e-cli poll on the shared poll loop: each record is spooled (with
// --mqtt), logged, then printed, as it comes, the summary follows the end,
// and Ctrl-C ends it cleanly. --count counts rounds (every address once), as mbpoll's -1 reads
// each of its addresses once.
//
// With a log, standard output is buffered and never waited for: a slow
// reader loses printed records (counted, said once and in the summary),
// never log rows or the poll's beat. Without one, standard output is the
// record and may slow the run, but a signal still ends it: after the poll
// in flight, whose reply is logged and published (its attempt under way
// ends it, at most a timeout later). Every
// printed record is in the log; a reader that goes away (EPIPE) ends the
// run as SIGTERM does, and a failed write of either ends it with status 6.
class PollRun : public QObject {
public:
    explicit PollRun(Session& session) : m_session(session), m_options(session.options())
    {
        connect(&m_loop, &master::PollLoop::polled, this, &PollRun::polled);
        connect(&m_loop, &master::PollLoop::finished, this, [this] { stop(m_signalExit); });
        connect(&m_loop, &master::PollLoop::portLost, this, &PollRun::portLost);
        connect(&m_loop, &master::PollLoop::openFailed, this, [this](const master::PortOpening& opening) {
            m_session.console().diagnostic(opening.message.toStdString() + "; waiting for the port to return");
        });
        connect(&m_loop, &master::PollLoop::portRestored, this, [this] {
            m_session.console().diagnostic(m_loop.device().toStdString() + " is back; polling resumes");
        });
        // Said once a run: the rows say it at every poll.
        connect(&m_loop, &master::PollLoop::lineSilenceChanged, this, [this](bool neverSilent) {
            if (neverSilent && !std::exchange(m_saidNeverSilent, true))
                m_session.console().diagnostic(master::LineNeverSilentNotice(m_session.portText()));
        });
        // A signal ends the run once the poll in flight has its record, so a
        // reply already on the wire is logged; records printed meanwhile are
        // queued, never waited for. A publishing poll is a service: a signal
        // is its normal end.
        connect(&m_session.stopSignals(), &StopSignals::arrived, this, [this] {
            if (m_options.mqtt)
                m_signalExit = kExitSuccess;
            if (!m_loop.running()) {
                stop(m_signalExit);
                return;
            }
            m_session.console().output().buffer(kOutputBuffer);
            m_loop.finishAfterPoll();
        });
        RecordOutput& output = m_session.console().output();
        if (!m_options.csvPath.isEmpty())
            output.buffer(kOutputBuffer);
        connect(&output, &RecordOutput::ended, this, &PollRun::outputEnded);
    }

    // Opens the log and the spool, their locks taken; the exit status when
    // one cannot be (said why). Before the port: a poller refused either
    // touches neither the line nor a gateway another poller holds.
    std::optional<int> prepare()
    {
        if (!m_options.csvPath.isEmpty()) {
            const master::PollLogStatus opened = m_log.open(m_options.csvPath.toStdString());
            if (!opened.ok()) {
                m_session.console().diagnostic(logProblemText(m_options.csvPath.toStdString(), opened));
                return kExitUsage;
            }
            if (m_log.layout() == master::CsvLayout::WithoutName)
                m_session.console().diagnostic(m_options.csvPath.toStdString() +
                                               " is an older log without the name column; its rows stay in its "
                                               "layout");
            if (opened.cutLastRow)
                m_session.console().diagnostic(cutRowText(m_options.csvPath.toStdString()));
        }
        if (m_options.mqtt) {
            m_publishing = std::make_unique<PollPublishing>(
                m_options, [this](const std::string& line) { m_session.console().diagnostic(line); });
            connect(m_publishing.get(), &PollPublishing::ended, this, [this](int exitCode) { stop(exitCode); });
            if (const std::optional<int> failed = m_publishing->open(RV_VERSION))
                return *failed;
        }
        return std::nullopt;
    }

    // After prepare(), the port open.
    int run()
    {
        m_device = m_session.master().device().toStdString();
        if (m_publishing) {
            m_publishing->start();
            // The broker may have ended the run inside the first connect (a
            // TLS handshake that fails at once): an exit before exec() is lost.
            if (m_stopping)
                return m_finalExit;
        }
        if (m_options.pollFormat == PollFormat::Csv)
            m_session.console().record(master::PollCsvHeader());
        master::PollPlan plan;
        plan.port = m_options.port;
        plan.addresses = m_options.pollAddresses;
        plan.interval = std::chrono::milliseconds(m_options.intervalMs);
        plan.transaction = m_options.transaction;
        plan.rounds = m_options.count;
        if (m_options.durationSeconds)
            plan.duration = std::chrono::milliseconds(std::llround(*m_options.durationSeconds * 1000));
        QTimer::singleShot(0, this, [this, plan] {
            if (!m_stopping && !m_loop.start(plan))
                stop(kExitUsage);
        });
        return m_events.exec();
    }

private:
    void polled(const master::PollRecord& record)
    {
        if (m_stopping)
            return;
        if (record.outcome != Outcome::Reply)
            m_exitCode = exitCodeOf(record.outcome);
        Console& console = m_session.console();
        pointAtScan(record);
        // The spool first: a row in the log is a reading the broker will get
        // (a reading the spool cannot take ends the run before its row).
        if (m_publishing && !m_publishing->take(record)) {
            stop(kExitOutput);
            return;
        }
        if (m_log.isOpen() && !logged(record))
            return;
        console.record(recordLine(record));
        if (!m_saidDropping && console.output().dropped() > 0) {
            m_saidDropping = true;
            console.diagnostic("standard output does not keep up: records are dropped from it, the log keeps "
                               "every row");
        }
    }

    // Once a run: a sensor that has not answered in it timed out (requests
    // went and nothing came), which often means a wrong address.
    void pointAtScan(const master::PollRecord& record)
    {
        const long timeouts = m_loop.statistics().timeouts;
        const bool timedOut = timeouts > std::exchange(m_timeoutsSeen, timeouts);
        if (record.outcome == Outcome::Reply)
            m_answered[record.address] = true;
        if (record.outcome != Outcome::NoReply || !timedOut || m_answered[record.address] ||
            std::exchange(m_saidSilent, true))
            return;
        m_session.console().diagnostic(stationText(record.address) + ": no reply on " + m_session.portText() + "; " +
                                       kScanHint);
    }

    std::string recordLine(const master::PollRecord& record) const
    {
        switch (m_options.pollFormat) {
        case PollFormat::Csv:
            return master::PollCsvRow(record);
        case PollFormat::Jsonl:
            return publish::PollJsonLine(record);
        case PollFormat::Influx:
            return publish::PollInfluxLine(record, m_options.port.toStdString());
        case PollFormat::Text:
            break;
        }
        return master::PollTextLine(record);
    }

    // Writes the record's row; false (said why, the run ending) when it
    // cannot be.
    bool logged(const master::PollRecord& record)
    {
        const std::string path = m_log.path();
        const master::PollLogStatus written = m_log.append(record);
        Console& console = m_session.console();
        if (written.ok()) {
            if (written.restarted)
                console.diagnostic(path + " no longer named the log (moved, removed or replaced); logging goes "
                                          "on in the file now at " + path);
            if (written.cutLastRow)
                console.diagnostic(cutRowText(path));
            return true;
        }
        if (written.restarted)
            console.diagnostic(path + " no longer named the log, and a new one cannot be started there (" +
                               logProblemText(path, written) + "); poll stopped");
        else
            console.diagnostic(logProblemText(path, written) + "; poll stopped");
        stop(kExitOutput);
        return false;
    }

    void outputEnded()
    {
        const RecordOutput& output = m_session.console().output();
        if (output.state() == RecordOutput::State::Closed) {
            stop();
            return;
        }
        m_session.console().diagnostic("writing standard output failed: " +
                                       std::generic_category().message(output.error()) + "; poll stopped");
        stop(kExitOutput);
    }

    void portLost(const QString& reason)
    {
        const std::string lost = "port lost: " + reason.toStdString();
        if (m_options.exitOnLoss) {
            m_session.console().diagnostic(lost);
            stop(kExitPort);
            return;
        }
        m_session.console().diagnostic(lost + "; waiting for it to return");
    }

    // Ends the run with the summary; exitCode, when given, overrides the
    // status of the polls.
    void stop(std::optional<int> exitCode = std::nullopt)
    {
        if (m_stopping)
            return;
        m_stopping = true;
        m_loop.stop();
        m_log.close();
        if (m_publishing)
            m_publishing->finish();
        RecordOutput& output = m_session.console().output();
        output.finish(kOutputDrain);
        const master::PollStatistics& s = m_loop.statistics();
        Console& console = m_session.console();
        const std::vector<std::uint8_t>& addresses = m_options.pollAddresses;
        const std::string stations = addresses.size() == 1 ? stationText(addresses.front())
                                                           : "stations " + FormatAddressList(addresses);
        console.summary("--- " + m_device + " " + stations + " poll statistics ---");
        console.summary(std::to_string(s.requests) + " requests, " + std::to_string(s.replies) + " replies, " +
                        std::to_string(s.timeouts) + " timeouts, " + std::to_string(s.crcErrors) + " CRC errors, " +
                        std::to_string(s.exceptions) + " exceptions, " + std::to_string(s.badReplies) +
                        " bad replies");
        char times[128];
        std::snprintf(times, sizeof times, "response time min/median/max = %.1f/%.1f/%.1f ms", s.minimumMs(),
                      s.medianMs(), s.maximumMs());
        console.summary(times);
        if (output.dropped() > 0)
            console.summary(std::to_string(output.dropped()) + (output.dropped() == 1 ? " record" : " records") +
                            " not printed: standard output did not keep up (the log has every row)");
        if (m_publishing) {
            for (const std::string& line : m_publishing->summary())
                console.summary(line);
        }
        m_finalExit = exitCode.value_or(m_exitCode);
        m_events.exit(m_finalExit);
    }

    Session& m_session;
    const CliOptions& m_options;
    QEventLoop m_events;
    master::PollLoop m_loop{m_session.master()};
    master::PollLog m_log;
    std::unique_ptr<PollPublishing> m_publishing;
    std::optional<int> m_signalExit;  // the exit status a stop signal sets
    int m_finalExit = kExitSuccess;   // the status stop() ended the run with
    std::string m_device;
    int m_exitCode = kExitSuccess;
    bool m_stopping = false;
    bool m_saidDropping = false;
    bool m_saidNeverSilent = false;
    bool m_saidSilent = false;
    long m_timeoutsSeen = 0;
    std::array<bool, 256> m_answered{};  // by address: replied in this run
};

// A command's records could not all be written: said, and status 6 unless
// the command already failed otherwise. A reader that went away is not a
// failure: it took what it wanted.
int checkedOutput(Session& session, int exitCode)
{
    const RecordOutput& output = session.console().output();
    if (output.state() != RecordOutput::State::Failed)
        return exitCode;
    session.console().diagnostic("writing standard output failed: " + std::generic_category().message(output.error()));
    return exitCode == kExitSuccess ? kExitOutput : exitCode;
}

// Every command but poll, which says its own output's failure.
int runOnce(Session& session)
{
    switch (session.options().command) {
    case Command::Read:
        return runRead(session);
    case Command::Set:
        return runSet(session);
    case Command::Address:
        return runAddress(session);
    case Command::AddressSet:
        return runAddressSet(session);
    case Command::Scan:
        return runScan(session);
    case Command::Poll:
        break;
    }
    return kExitUsage;
}

}  // namespace

int RunCommand(const CliOptions& options)
{
    // Before the port opens and after it closes: a signal in between ends
    // the command through the session, which closes the port.
    StopSignals stopSignals;
    Session session(options, stopSignals);
    // A record waiting for a slow reader gives up when a signal comes.
    session.console().output().setWakeDescriptor(stopSignals.wakeDescriptor());
    try {
        if (options.command == Command::Poll) {
            PollRun poll(session);
            if (const std::optional<int> refused = poll.prepare())
                return *refused;
            if (!session.open())
                return kExitPort;
            return poll.run();
        }
        if (!session.open())
            return kExitPort;
        return checkedOutput(session, runOnce(session));
    } catch (const StoppedBySignal& stopped) {
        session.console().endProgress();
        std::string line = "interrupted by " + SignalName(stopped.signal);
        if (stopped.writeSent)
            line += " while awaiting the echo of a write: the sensor may hold the new value";
        session.console().diagnostic(line);
        return ExitStatusAfter(stopped.signal);
    }
}

}  // namespace rv::cli

#include "cli/cli_commands.h"

#include "cli/poll_command.h"
#include "cli/session.h"
#include "master/address_change.h"
#include "master/record_fields.h"
#include "master/register_readings.h"
#include "reply/reply_decoder.h"
#include "sensor/register_map.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace rv::cli {

namespace {

using master::Outcome;
using master::Verdict;

constexpr std::uint8_t kDefaultStation = 1;

std::string hexWord(std::uint16_t word)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

int runRead(Session& session)
{
    const std::uint8_t station = session.options().address.value_or(kDefaultStation);
    const std::optional<Verdict> read = session.read(station, 0, master::kRegisterCount);
    if (!read)
        return kExitSuccess;  // RunCommand says the stop
    const Verdict& verdict = *read;
    if (verdict.outcome != Outcome::Reply)
        return session.fail(stationText(station), verdict, {}, station != kCommonAddress);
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
    constexpr int kLast = kCommonAddress - 1;
    std::vector<std::uint8_t> found;
    for (int address = 1; address <= kLast; ++address) {
        console.progress(address - 1, kLast, static_cast<int>(found.size()));
        const auto station = static_cast<std::uint8_t>(address);
        const std::optional<Verdict> verdict = session.read(station, 0, 1, quick);
        if (!verdict || verdict->outcome == Outcome::PortLost)
            break;
        const Outcome outcome = verdict->outcome;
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
    const std::optional<Verdict> read = session.read(kCommonAddress, 0, 1);
    if (!read)
        return std::nullopt;
    const Verdict& verdict = *read;
    if (verdict.outcome == Outcome::Reply)
        return verdict.frame[0];
    if (verdict.outcome == Outcome::BadReply) {
        // Every sensor answers 250 at once: on a shared line the replies
        // meet and only garbled bytes arrive.
        const std::string advice = onCollision == OnCollision::PointToScan ? "scan lists their own addresses"
                                                                           : refusalOfTheWrite(session);
        if (session.stoppedBy())
            return std::nullopt;
        session.console().diagnostic("collision at the common address 250: only garbled replies came (" +
                                     ReplyFaultText(verdict.fault) + ", " + std::to_string(verdict.attempts) +
                                     " attempts), as when several sensors answer at once; " + advice);
        exitCode = kExitBadReply;
        return std::nullopt;
    }
    exitCode = session.fail(stationText(kCommonAddress), verdict);
    return std::nullopt;
}

// A write to the common address reaches every sensor on the line: it goes
// ahead only when exactly one answers there. False (said why, with the exit
// status) when it may not.
bool loneSensorAt(std::uint8_t station, Session& session, int& exitCode)
{
    return station != kCommonAddress || readLoneAddress(session, exitCode, OnCollision::RefuseWrite);
}

int runSet(Session& session)
{
    const CliOptions& options = session.options();
    const std::uint8_t station = options.address.value_or(kCommonAddress);
    int exitCode = kExitSuccess;
    if (!loneSensorAt(station, session, exitCode))
        return exitCode;
    const std::string name(options.setting.name);
    const std::optional<Verdict> write = session.write(station, master::SettingRegister(options.setting), options.word);
    if (!write)
        return kExitSuccess;
    const Verdict& written = *write;
    if (written.outcome != Outcome::Reply)
        return session.fail("write of " + name + " to " + stationText(station), written, {},
                            station != kCommonAddress);

    const auto reg = static_cast<std::uint16_t>(options.setting.index);
    const std::optional<Verdict> read = session.read(station, reg, 1);
    if (!read)
        return kExitSuccess;
    const Verdict& readBack = *read;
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
            console.diagnostic(change.newAddress() == kCommonAddress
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
    const bool findOld = !old || *old == kCommonAddress;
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
        const std::optional<Verdict> verdict =
            request->action == master::AddressChange::Action::Write
                ? session.write(request->station, kAddressRegister, options.newAddress, once)
                : session.read(request->station, 0, 1);
        if (!verdict)
            return kExitSuccess;
        last = *verdict;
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
        const std::optional<Verdict> read = session.read(station, 0, 1);
        if (!read) {
            console.summary("scan: interrupted by " + SignalName(session.stoppedBy()->signal) + " at address " +
                            std::to_string(address) + ": " + scanSummary(options, tally, elapsed));
            return ExitStatusAfter(session.stoppedBy()->signal);
        }
        const Verdict& verdict = *read;
        // At 250 every sensor answers with its own address: only a sensor
        // that holds 250 itself is found there.
        const bool answered = (verdict.outcome == Outcome::Reply || verdict.outcome == Outcome::Exception) &&
                              (station != kCommonAddress || verdict.frame[0] == kCommonAddress);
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
    if (options.command == Command::Poll)
        return RunPoll(session);
    if (!session.open())
        return kExitPort;
    const int exitCode = runOnce(session);
    // A stop abandons the command wherever it stood; scan says it in its
    // summary.
    const std::optional<StoppedBySignal>& stopped = session.stoppedBy();
    if (!stopped || options.command == Command::Scan)
        return checkedOutput(session, exitCode);
    session.console().endProgress();
    std::string line = "interrupted by " + SignalName(stopped->signal);
    if (stopped->writeSent)
        line += " while awaiting the echo of a write: the sensor may hold the new value";
    session.console().diagnostic(line);
    return ExitStatusAfter(stopped->signal);
}

}  // namespace rv::cli

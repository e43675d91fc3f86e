#include "cli/cli_commands.h"
#include "cli/ha_forget_command.h"

#include "cli/poll_command.h"
#include "cli/scan_command.h"
#include "cli/session.h"
#include "master/address_change.h"
#include "master/record_fields.h"
#include "master/register_readings.h"
#include "reply/reply_decoder.h"
#include "sensor/register_map.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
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

int printRead(Session& session, std::uint8_t station, const Verdict& verdict)
{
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

void runRead(Session& session, const Finish& finish)
{
    const std::uint8_t station = session.options().address.value_or(kDefaultStation);
    session.read(station, 0, master::kRegisterCount, [&session, station, finish](const std::optional<Verdict>& read) {
        finish(read ? printRead(session, station, *read) : kExitSuccess);
    });
}

// How long a probe of the quick scan waits: a reply at 9600 baud is back
// well within it, and 249 empty addresses take about 12 s, half of a scan
// at its default timeout.
constexpr std::chrono::milliseconds kQuickProbeTimeout{50};

// The addresses 1-249 that answer, probed once each at a short timeout (or
// the shorter one of --timeout): enough to name the sensors of a line in a
// refusal, not a scan's thorough look. A stop or a lost port ends it with
// those found so far.
class QuickScan {
public:
    using Done = std::function<void(const std::vector<std::uint8_t>& found)>;

    static void run(Session& session, Done done)
    {
        auto scan = std::make_shared<QuickScan>(session, std::move(done));
        probe(scan, 1);
    }

    QuickScan(Session& session, Done done) : m_session(session), m_done(std::move(done))
    {
        m_settings = session.options().transaction;
        m_settings.timeout = std::min(m_settings.timeout, kQuickProbeTimeout);
        m_settings.retries = 0;
    }

private:
    static constexpr int kLast = kCommonAddress - 1;

    static void probe(const std::shared_ptr<QuickScan>& scan, int address)
    {
        Console& console = scan->m_session.console();
        if (address > kLast) {
            console.endProgress();
            scan->m_done(scan->m_found);
            return;
        }
        console.progress(address - 1, kLast, static_cast<int>(scan->m_found.size()));
        const auto station = static_cast<std::uint8_t>(address);
        scan->m_session.read(station, 0, 1, scan->m_settings, [scan, address](const std::optional<Verdict>& verdict) {
            if (!verdict || verdict->outcome == Outcome::PortLost) {
                probe(scan, kLast + 1);
                return;
            }
            if (verdict->outcome == Outcome::Reply || verdict->outcome == Outcome::Exception)
                scan->m_found.push_back(static_cast<std::uint8_t>(address));
            probe(scan, address + 1);
        });
    }

    Session& m_session;
    Done m_done;
    master::TransactionSettings m_settings;
    std::vector<std::uint8_t> m_found;
};

// What to do when the replies at the common address collide.
enum class OnCollision {
    PointToScan,  // reading the address: scan finds them
    RefuseWrite,  // a write at 250 would reach every sensor: name them
};

std::string refusalOfTheWrite(const std::vector<std::uint8_t>& found)
{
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
using LoneAddress = std::function<void(std::optional<std::uint8_t> address, int exitCode)>;

void readLoneAddress(Session& session, OnCollision onCollision, LoneAddress done)
{
    session.read(kCommonAddress, 0, 1, [&session, onCollision, done](const std::optional<Verdict>& read) {
        if (!read) {
            done(std::nullopt, kExitSuccess);
            return;
        }
        const Verdict& verdict = *read;
        if (verdict.outcome == Outcome::Reply) {
            done(verdict.frame[0], kExitSuccess);
            return;
        }
        if (verdict.outcome != Outcome::BadReply) {
            done(std::nullopt, session.fail(stationText(kCommonAddress), verdict));
            return;
        }
        // Every sensor answers 250 at once: on a shared line the replies
        // meet and only garbled bytes arrive.
        const auto collided = [&session, verdict, done](const std::string& advice) {
            if (session.stoppedBy()) {
                done(std::nullopt, kExitSuccess);
                return;
            }
            session.console().diagnostic("collision at the common address 250: only garbled replies came (" +
                                         ReplyFaultText(verdict.fault) + ", " + std::to_string(verdict.attempts) +
                                         " attempts), as when several sensors answer at once; " + advice);
            done(std::nullopt, kExitBadReply);
        };
        if (onCollision == OnCollision::PointToScan)
            collided("scan lists their own addresses");
        else
            QuickScan::run(session, [collided](const std::vector<std::uint8_t>& found) {
                collided(refusalOfTheWrite(found));
            });
    });
}

// What the read-back after a setting's write found; the exit status.
int checkReadBack(Session& session, std::uint8_t station, const Verdict& readBack)
{
    const CliOptions& options = session.options();
    const std::string name(options.setting.name);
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

// Writes the setting, then reads it back.
void writeSetting(Session& session, std::uint8_t station, const Finish& finish)
{
    const CliOptions& chosen = session.options();
    session.write(station, master::SettingRegister(chosen.setting), chosen.word,
                  [&session, station, finish](const std::optional<Verdict>& write) {
                      const CliOptions& options = session.options();
                      const std::string name(options.setting.name);
                      if (!write) {
                          finish(kExitSuccess);
                          return;
                      }
                      if (write->outcome != Outcome::Reply) {
                          finish(session.fail("write of " + name + " to " + stationText(station), *write, {},
                                              station != kCommonAddress));
                          return;
                      }
                      const auto reg = static_cast<std::uint16_t>(options.setting.index);
                      session.read(station, reg, 1, [&session, station, finish](const std::optional<Verdict>& read) {
                          finish(read ? checkReadBack(session, station, *read) : kExitSuccess);
                      });
                  });
}

// A write to the common address reaches every sensor on the line: it goes
// ahead only when exactly one answers there.
void runSet(Session& session, const Finish& finish)
{
    const std::uint8_t station = session.options().address.value_or(kCommonAddress);
    if (station != kCommonAddress) {
        writeSetting(session, station, finish);
        return;
    }
    readLoneAddress(session, OnCollision::RefuseWrite,
                    [&session, station, finish](std::optional<std::uint8_t> lone, int exitCode) {
                        if (!lone)
                            finish(exitCode);
                        else
                            writeSetting(session, station, finish);
                    });
}

void runAddress(Session& session, const Finish& finish)
{
    readLoneAddress(session, OnCollision::PointToScan,
                    [&session, finish](std::optional<std::uint8_t> address, int exitCode) {
                        if (address)
                            session.console().record(std::to_string(*address));
                        finish(exitCode);
                    });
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

// An address change run request by request: each verdict decides the next.
class AddressChangeRun {
public:
    static void run(Session& session, std::uint8_t old, bool findOld, Finish finish)
    {
        auto change = std::make_shared<AddressChangeRun>(session, old, findOld, std::move(finish));
        step(change, change->m_change.start());
    }

    AddressChangeRun(Session& session, std::uint8_t old, bool findOld, Finish finish)
        : m_session(session),
          m_change(old, session.options().newAddress, findOld, session.options().transaction.retries + 1),
          m_finish(std::move(finish))
    {
        // The change counts the write's attempts itself: each write is sent
        // once.
        m_once = session.options().transaction;
        m_once.retries = 0;
    }

private:
    static void step(const std::shared_ptr<AddressChangeRun>& run,
                     const std::optional<master::AddressChange::Request>& request)
    {
        if (!request) {
            run->m_finish(reportAddressChange(run->m_session, run->m_change, run->m_last));
            return;
        }
        Session::Finished next = [run](const std::optional<Verdict>& verdict) {
            if (!verdict) {
                run->m_finish(kExitSuccess);
                return;
            }
            run->m_last = *verdict;
            step(run, run->m_change.next(run->m_last));
        };
        if (request->action == master::AddressChange::Action::Write)
            run->m_session.write(request->station, kAddressRegister, run->m_session.options().newAddress, run->m_once,
                                 std::move(next));
        else
            run->m_session.read(request->station, 0, 1, std::move(next));
    }

    Session& m_session;
    master::AddressChange m_change;
    Finish m_finish;
    master::TransactionSettings m_once;
    Verdict m_last;
};

void runAddressSet(Session& session, const Finish& finish)
{
    const CliOptions& options = session.options();
    const std::optional<std::uint8_t> old = options.fromAddress ? options.fromAddress : options.address;
    // The common address reaches every sensor: the change goes ahead only
    // for the one sensor on the line, at the own address its reply names.
    if (old && *old != kCommonAddress) {
        AddressChangeRun::run(session, *old, false, finish);
        return;
    }
    readLoneAddress(session, OnCollision::RefuseWrite,
                    [&session, finish](std::optional<std::uint8_t> lone, int exitCode) {
                        if (!lone)
                            finish(exitCode);
                        else
                            AddressChangeRun::run(session, *lone, true, finish);
                    });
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
void runOnce(Session& session, const Finish& finish)
{
    switch (session.options().command) {
    case Command::Read:
        return runRead(session, finish);
    case Command::Set:
        return runSet(session, finish);
    case Command::Address:
        return runAddress(session, finish);
    case Command::AddressSet:
        return runAddressSet(session, finish);
    case Command::Scan:
        return RunScan(session, finish);
    case Command::Poll:
    case Command::HaForget:
        break;
    }
    finish(kExitUsage);
}

// The exit status of a command that ended with exitCode: a stop abandons
// the command wherever it stood, said here (scan says it in its summary).
int concluded(Session& session, int exitCode)
{
    const std::optional<StoppedBySignal>& stopped = session.stoppedBy();
    if (!stopped || session.options().command == Command::Scan)
        return checkedOutput(session, exitCode);
    session.console().endProgress();
    std::string line = "interrupted by " + SignalName(stopped->signal);
    if (stopped->writeSent)
        line += " while awaiting the echo of a write: the sensor may hold the new value";
    session.console().diagnostic(line);
    return ExitStatusAfter(stopped->signal);
}

}  // namespace

int RunCommand(const CliOptions& options)
{
    // Before the port opens and after it closes: a signal in between ends
    // the command through the session, which closes the port.
    if (options.command == Command::HaForget)
        return RunHaForget(options);
    StopSignals stopSignals;
    Session session(options, stopSignals);
    // A record waiting for a slow reader gives up when a signal comes.
    session.console().output().setWakeDescriptor(stopSignals.wakeDescriptor());
    if (options.command == Command::Poll)
        return RunPoll(session);
    // The command runs on the program's one event loop, from its start:
    // every request finishes through its continuation, and the last ends
    // the loop with the command's status.
    QTimer::singleShot(0, &session.master(), [&session] {
        session.open([&session](bool opened) {
            // A command stopped before its first request ends as one
            // stopped at it: the request is never sent.
            if (!opened && !session.stoppedBy()) {
                QCoreApplication::exit(kExitPort);
                return;
            }
            runOnce(session, [&session](int exitCode) { QCoreApplication::exit(concluded(session, exitCode)); });
        });
    });
    return QCoreApplication::exec();
}

}  // namespace rv::cli

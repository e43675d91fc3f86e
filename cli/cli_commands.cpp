#include "cli/cli_commands.h"

#include "cli/interrupt_notifier.h"
#include "framing/function_codes.h"
#include "framing/request_frames.h"
#include "master/poll_record.h"
#include "master/register_readings.h"
#include "master/serial_master.h"
#include "reply/read_request.h"
#include "reply/reply_decoder.h"
#include "reply/reply_frame.h"
#include "sensor/register_map.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <string>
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

// Standard output takes records, standard error diagnostics; both one line
// at a time and flushed at once, so a pipe or a killed process loses
// nothing. A progress bar, when shown, is wiped before a diagnostic.
class Console {
public:
    Console() : m_progress(RV_ISATTY(RV_FILENO(stderr)) != 0) {}

    void record(const std::string& line)
    {
        std::fputs((line + '\n').c_str(), stdout);
        std::fflush(stdout);
    }

    void diagnostic(const std::string& line)
    {
        clearProgress();
        std::fputs(("rv7316e-cli: " + line + '\n').c_str(), stderr);
        std::fflush(stderr);
    }

    // A summary line, without the program's name in front.
    void summary(const std::string& line)
    {
        clearProgress();
        std::fputs((line + '\n').c_str(), stderr);
        std::fflush(stderr);
    }

    bool showsProgress() const { return m_progress; }

    void progress(int done, int total, int found)
    {
        if (!m_progress)
            return;
        constexpr int kWidth = 40;
        const int filled = total > 0 ? done * kWidth / total : kWidth;
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(kWidth - filled), '.');
        std::fprintf(stderr, "\r[%s] %d/%d, %d found", bar.c_str(), done, total, found);
        std::fflush(stderr);
        m_progressShown = true;
    }

    void clearProgress()
    {
        if (!m_progressShown)
            return;
        std::fputs("\r\033[K", stderr);
        m_progressShown = false;
    }

private:
    bool m_progress;
    bool m_progressShown = false;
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

std::string jsonString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string hexWord(std::uint16_t word)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

// What every command shares: the port, the console and one transaction
// at a time.
class Session {
public:
    explicit Session(const CliOptions& options) : m_options(options) {}

    // Opens the port; false (with the reason said) when it cannot.
    bool open()
    {
        const master::PortOpening opening = m_master.open(m_options.port);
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
        const std::optional<ReadRequest> request = MakeReadRequest(station, start, count, kReadFunction);
        if (!request) {
            Verdict refused;
            refused.outcome = Outcome::BadReply;
            refused.reason = "no read of " + std::to_string(count) + " registers";
            return refused;
        }
        return m_master.run(request->frame.bytes(), request->reply, m_options.transaction);
    }

    Verdict write(std::uint8_t station, std::uint16_t reg, std::uint16_t value)
    {
        const RequestFrame frame = BuildStationWrite(station, reg, value);
        return m_master.run(frame.bytes(), AwaitWriteEcho(station, reg, value), m_options.transaction);
    }

    // The exit status of a verdict that is not a reply, said in one line.
    int fail(const std::string& what, const Verdict& verdict)
    {
        m_console.diagnostic(what + ": " + master::VerdictText(verdict));
        return exitCodeOf(verdict.outcome);
    }

    const CliOptions& options() const { return m_options; }
    Console& console() { return m_console; }
    master::SerialMaster& master() { return m_master; }

private:
    const CliOptions& m_options;
    Console m_console;
    master::SerialMaster m_master;
};

int runRead(Session& session)
{
    const std::uint8_t station = session.options().address.value_or(kDefaultStation);
    const Verdict verdict = session.read(station, 0, master::kRegisterCount);
    if (verdict.outcome != Outcome::Reply)
        return session.fail(stationText(station), verdict);
    const std::string answering = std::to_string(verdict.frame[0]);
    Console& console = session.console();
    if (session.options().format == Format::Csv)
        console.record("address,register,name,value,unit,raw");
    for (const master::RegisterReading& reading : master::ReadingsOf(verdict.frame, 0)) {
        const sensor::RegisterSpec& spec = sensor::kRegisters[static_cast<std::size_t>(reading.index)];
        const std::string name(spec.name);
        const std::string unit(spec.unit);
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
                           ",\"name\":" + jsonString(name) + ",\"value\":" + reading.text +
                           ",\"unit\":" + jsonString(unit) + ",\"raw\":" + std::to_string(reading.word) + "}");
            break;
        case Format::Csv:
            console.record(answering + "," + std::to_string(reading.index) + "," + name + "," + reading.text + "," +
                           unit + "," + std::to_string(reading.word));
            break;
        }
    }
    return kExitSuccess;
}

int runSet(Session& session)
{
    const CliOptions& options = session.options();
    const std::uint8_t station = options.address.value_or(kUniversalStation);
    const std::string name(options.setting.name);
    const Verdict written = session.write(station, master::SettingRegister(options.setting), options.word);
    if (written.outcome != Outcome::Reply)
        return session.fail("write of " + name + " to " + stationText(station), written);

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

// The address of the one sensor on the line, read at the common address;
// none (said why, with the exit status) when it cannot be.
std::optional<std::uint8_t> readLoneAddress(Session& session, int& exitCode)
{
    const Verdict verdict = session.read(kUniversalStation, 0, 1);
    if (verdict.outcome == Outcome::Reply)
        return verdict.frame[0];
    if (verdict.outcome == Outcome::BadReply) {
        // Every sensor answers 250 at once: on a shared line the replies
        // meet and only garbled bytes arrive.
        session.console().diagnostic(
            "collision at the common address 250: only garbled replies came (" + verdict.reason + ", " +
            std::to_string(verdict.attempts) +
            " attempts), as when several sensors answer at once; scan lists their own addresses");
        exitCode = kExitBadReply;
        return std::nullopt;
    }
    exitCode = session.fail(stationText(kUniversalStation), verdict);
    return std::nullopt;
}

int runAddress(Session& session)
{
    int exitCode = kExitSuccess;
    const auto address = readLoneAddress(session, exitCode);
    if (address)
        session.console().record(std::to_string(*address));
    return exitCode;
}

int runAddressSet(Session& session)
{
    const CliOptions& options = session.options();
    int exitCode = kExitSuccess;
    std::optional<std::uint8_t> old = options.fromAddress ? options.fromAddress : options.address;
    if (!old)
        old = readLoneAddress(session, exitCode);
    if (!old)
        return exitCode;
    const Verdict written = session.write(*old, kAddressRegister, options.newAddress);
    if (written.outcome != Outcome::Reply)
        return session.fail("address change at " + stationText(*old), written);
    const Verdict confirmed = session.read(options.newAddress, 0, 1);
    if (confirmed.outcome == Outcome::NoReply) {
        session.console().diagnostic("the sensor does not answer at its new address " +
                                     std::to_string(options.newAddress) + " (" + master::VerdictText(confirmed) +
                                     "): the change did not take");
        return kExitReadBack;
    }
    if (confirmed.outcome != Outcome::Reply)
        return session.fail("confirming read at " + stationText(options.newAddress), confirmed);
    session.console().record(std::to_string(options.newAddress));
    return kExitSuccess;
}

int runScan(Session& session)
{
    const CliOptions& options = session.options();
    Console& console = session.console();
    QElapsedTimer elapsed;
    elapsed.start();
    const int total = options.scanTo - options.scanFrom + 1;
    int found = 0;
    int bad = 0;
    if (options.format == Format::Csv)
        console.record("address,moisture,detail");
    for (int address = options.scanFrom; address <= options.scanTo; ++address) {
        console.progress(address - options.scanFrom, total, found);
        const auto station = static_cast<std::uint8_t>(address);
        const Verdict verdict = session.read(station, 0, 1);
        // At 250 every sensor answers with its own address: only a sensor
        // that holds 250 itself is found there.
        const bool answered = (verdict.outcome == Outcome::Reply || verdict.outcome == Outcome::Exception) &&
                              (station != kUniversalStation || verdict.frame[0] == kUniversalStation);
        if (verdict.outcome == Outcome::PortLost)
            return session.fail("scan at " + stationText(station), verdict);
        if (verdict.outcome == Outcome::BadReply) {
            ++bad;
            console.diagnostic("address " + std::to_string(address) + ": " + master::VerdictText(verdict));
        }
        if (!answered)
            continue;
        ++found;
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
                           ",\"detail\":" + jsonString(detail) + "}");
            break;
        case Format::Csv:
            console.record(std::to_string(address) + "," + moisture + "," + detail);
            break;
        }
    }
    console.progress(total, total, found);
    char summary[160];
    std::snprintf(summary, sizeof summary, "scan: %d %s at addresses %d-%d, %.1f s", found,
                  found == 1 ? "sensor" : "sensors", options.scanFrom, options.scanTo,
                  static_cast<double>(elapsed.elapsed()) / 1000);
    console.summary(summary);
    if (found > 0)
        return kExitSuccess;
    return bad > 0 ? kExitBadReply : kExitNoReply;
}

// The poll loop on the event loop: a poll starts every interval (later
// when the previous one is still running, without catching up), each
// verdict is printed and logged as it comes, and Ctrl-C ends it cleanly.
class PollRun : public QObject {
public:
    explicit PollRun(Session& session) : m_session(session), m_options(session.options())
    {
        m_station = m_options.address.value_or(kDefaultStation);
        m_request = BuildStandardRead(m_station, kReadFunction, 0, master::kRegisterCount);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &PollRun::startPoll);
        connect(&m_session.master(), &master::SerialMaster::finished, this, &PollRun::pollEnded);
        connect(&m_interrupt, &InterruptNotifier::interrupted, this, [this] {
            m_session.master().cancel();
            stop();
        });
    }

    int run()
    {
        if (!openLog())
            return kExitUsage;
        m_clock.start();
        QTimer::singleShot(0, this, &PollRun::startPoll);
        return m_loop.exec();
    }

private:
    bool openLog()
    {
        if (m_options.csvPath.isEmpty())
            return true;
        m_log.setFileName(m_options.csvPath);
        const std::string header = master::PollCsvHeader();
        if (m_log.exists() && m_log.size() > 0) {
            QFile existing(m_options.csvPath);
            if (existing.open(QIODevice::ReadOnly)) {
                const QByteArray first = existing.readLine().trimmed();
                if (first != QByteArray::fromStdString(header)) {
                    m_session.console().diagnostic(m_options.csvPath.toStdString() +
                                                   " holds other columns; not appending to it");
                    return false;
                }
            }
        }
        // Unbuffered: every row reaches the file as it is written.
        if (!m_log.open(QIODevice::Append | QIODevice::Unbuffered)) {
            m_session.console().diagnostic("cannot write " + m_options.csvPath.toStdString() + ": " +
                                           m_log.errorString().toStdString());
            return false;
        }
        if (m_log.size() == 0)
            writeLogLine(header);
        return true;
    }

    void writeLogLine(const std::string& line)
    {
        const std::string text = line + '\n';
        m_log.write(text.data(), static_cast<qint64>(text.size()));
    }

    void startPoll()
    {
        if (m_stopping)
            return;
        m_pollStarted = m_clock.elapsed();
        m_session.master().start(m_request.bytes(), AwaitRegisterRead(m_station, kReadFunction, master::kRegisterCount),
                                 m_options.transaction);
    }

    void pollEnded(const Verdict& verdict)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const master::PollRecord record = master::MakePollRecord(
            std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch())),
            std::chrono::minutes(now.offsetFromUtc() / 60), m_station, verdict);
        m_session.console().record(master::PollTextLine(record));
        if (m_log.isOpen())
            writeLogLine(master::PollCsvRow(record));
        m_statistics.add(verdict);
        if (verdict.outcome != Outcome::Reply)
            m_exitCode = exitCodeOf(verdict.outcome);
        if (verdict.outcome == Outcome::PortLost) {
            m_session.console().diagnostic(master::VerdictText(verdict));
            stop();
            return;
        }
        const bool counted = m_options.count && m_statistics.polls >= *m_options.count;
        const qint64 next = m_pollStarted + m_options.intervalMs;
        const bool timeUp = m_options.durationSeconds && static_cast<double>(next) >= *m_options.durationSeconds * 1000;
        if (counted || timeUp) {
            stop();
            return;
        }
        m_timer.start(static_cast<int>(std::max<qint64>(0, next - m_clock.elapsed())));
    }

    void stop()
    {
        if (m_stopping)
            return;
        m_stopping = true;
        m_timer.stop();
        const master::PollStatistics& s = m_statistics;
        Console& console = m_session.console();
        console.summary("--- " + m_session.master().device().toStdString() + " " + stationText(m_station) +
                        " poll statistics ---");
        console.summary(std::to_string(s.requests) + " requests, " + std::to_string(s.replies) + " replies, " +
                        std::to_string(s.timeouts) + " timeouts, " + std::to_string(s.crcErrors) + " CRC errors, " +
                        std::to_string(s.exceptions) + " exceptions, " + std::to_string(s.badReplies) +
                        " bad replies");
        char times[128];
        std::snprintf(times, sizeof times, "response time min/median/max = %.1f/%.1f/%.1f ms", s.minimumMs(),
                      s.medianMs(), s.maximumMs());
        console.summary(times);
        m_loop.exit(m_exitCode);
    }

    Session& m_session;
    const CliOptions& m_options;
    InterruptNotifier m_interrupt;
    QEventLoop m_loop;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QFile m_log;
    RequestFrame m_request;
    master::PollStatistics m_statistics;
    std::uint8_t m_station = kDefaultStation;
    qint64 m_pollStarted = 0;
    int m_exitCode = kExitSuccess;
    bool m_stopping = false;
};

}  // namespace

int RunCommand(const CliOptions& options)
{
    Session session(options);
    if (!session.open())
        return kExitPort;
    switch (options.command) {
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
    case Command::Poll: {
        PollRun poll(session);
        return poll.run();
    }
    }
    return kExitUsage;
}

}  // namespace rv::cli

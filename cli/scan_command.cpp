/*
 * Asks the addresses from scanFrom to scanTo one after another and prints a record for each that
 * answers. Each read's callback judges the verdict and then either ends the scan or probes the
 * next address, so one request is out at a time. The tally and the clock live in one shared
 * object, and whichever step ends the scan hands the exit status to the finish callback.
 */
#include "cli/scan_command.h"

#include "master/record_fields.h"
#include "master/register_readings.h"

#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace rv::cli {

namespace {

using master::Outcome;
using master::Verdict;

// How a scan went, for its summary.
struct ScanTally {
    // Addresses that gave a reply or an exception; a bad reply counts only in bad.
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

// Held by shared_ptr: each pending read's callback owns a share, which keeps the scan alive
// between probes.
class Scan {
public:
    static void run(Session& session, Finish finish)
    {
        auto scan = std::make_shared<Scan>(session, std::move(finish));
        if (session.options().format == Format::Csv)
            session.console().record("address,moisture,detail");
        probe(scan, session.options().scanFrom);
    }

    Scan(Session& session, Finish finish) : m_session(session), m_finish(std::move(finish)) { m_elapsed.start(); }

private:
    static void probe(const std::shared_ptr<Scan>& scan, int address)
    {
        const CliOptions& options = scan->m_session.options();
        Console& console = scan->m_session.console();
        // Both ends count: 1 to 10 makes 10 addresses.
        const int total = options.scanTo - options.scanFrom + 1;
        // The address is an int so that it can step past 255 and end the scan here; a byte would
        // wrap to 0.
        if (address > options.scanTo) {
            console.progress(total, total, scan->m_tally.found);
            console.summary("scan: " + scanSummary(options, scan->m_tally, scan->m_elapsed));
            // One sensor found is success even when other addresses gave bad replies; those decide
            // the status only when nothing was found.
            if (scan->m_tally.found > 0)
                scan->m_finish(kExitSuccess);
            else
                scan->m_finish(scan->m_tally.bad > 0 ? kExitBadReply : kExitNoReply);
            return;
        }
        // Counts the addresses already done, so the first probe shows 0.
        console.progress(address - options.scanFrom, total, scan->m_tally.found);
        scan->m_session.read(static_cast<std::uint8_t>(address), 0, 1,
                             [scan, address](const std::optional<Verdict>& read) {
                                 if (const std::optional<int> ended = scan->take(address, read))
                                     scan->m_finish(*ended);
                                 else
                                     probe(scan, address + 1);
                             });
    }

    // One address's verdict said; the exit status when the scan ends there.
    std::optional<int> take(int address, const std::optional<Verdict>& read)
    {
        const CliOptions& options = m_session.options();
        Console& console = m_session.console();
        // No verdict means a stop signal came; stoppedBy() must hold it by now, since it is
        // dereferenced untested.
        if (!read) {
            const int signal = m_session.stoppedBy()->signal;
            console.summary("scan: interrupted by " + SignalName(signal) + " at address " + std::to_string(address) +
                            ": " + scanSummary(options, m_tally, m_elapsed));
            return ExitStatusAfter(signal);
        }
        const Verdict& verdict = *read;
        const auto station = static_cast<std::uint8_t>(address);
        // At 250 every sensor answers with its own address: only a sensor
        // that holds 250 itself is found there.
        const bool answered = (verdict.outcome == Outcome::Reply || verdict.outcome == Outcome::Exception) &&
                              (station != kCommonAddress || verdict.frame[0] == kCommonAddress);
        // A lost port ends the scan here, without the summary line.
        if (verdict.outcome == Outcome::PortLost)
            return m_session.fail("scan at " + stationText(station), verdict);
        if (verdict.outcome == Outcome::BadReply) {
            ++m_tally.bad;
            console.diagnostic("address " + std::to_string(address) + ": " + master::VerdictText(verdict));
        }
        // Silence and bad replies leave here without a record, and the empty result moves the scan
        // on.
        if (!answered)
            return std::nullopt;
        // An exception counts too: a device that refuses the request is still there.
        ++m_tally.found;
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
            // Moisture goes in unquoted, as a JSON number, or as null when there is no reading, as
            // after an exception.
            console.record("{\"address\":" + std::to_string(address) +
                           ",\"moisture\":" + (moisture.empty() ? "null" : moisture) +
                           ",\"detail\":" + master::JsonString(detail) + "}");
            break;
        case Format::Csv:
            console.record(std::to_string(address) + "," + master::CsvField(moisture) + "," + master::CsvField(detail));
            break;
        }
        return std::nullopt;
    }

    Session& m_session;
    Finish m_finish;
    QElapsedTimer m_elapsed;
    ScanTally m_tally;
};

}  // namespace

// Scan keeps its own copy of finish, so the caller's need not outlive this call; the session must
// last until the scan ends.
void RunScan(Session& session, const Finish& finish)
{
    Scan::run(session, finish);
}

}  // namespace rv::cli

/*
 * Starts the simulator as a child and reads back the log it writes. The constructor blocks until
 * the first output line, the device path, has come, so a test can open the port at once. Both log
 * readers start from the top of the file on each call and return everything logged so far.
 */
#include "sim_process.h"

#include "sim/reply_log.h"

#include <fstream>
#include <stdexcept>

namespace rv::testing {

SimProcess::SimProcess(const std::vector<std::string>& options, std::chrono::milliseconds timeout)
    : m_process(programPath(), options)
{
    auto line = m_process.readLine(timeout);
    // A timeout and an empty first line both count as failure. m_process is already built, so its
    // destructor still runs when this throws.
    if (!line || line->empty())
        throw std::runtime_error("rv7316e-sim printed no device path");
    m_devicePath = std::move(*line);
}

std::string SimProcess::programPath()
{
    return RV_SIM_PATH;
}

std::vector<sim::ReplyEvent> ReadReplyLog(const std::string& path)
{
    std::vector<sim::ReplyEvent> events;
    std::ifstream log(path);
    std::string line;
    // A line the simulator is still writing has no newline yet and is left
    // for the next read.
    while (std::getline(log, line) && !log.eof()) {
        // Lines that do not parse as a reply are skipped, not treated as errors.
        if (const auto event = sim::ParseReplyLog(line))
            events.push_back(*event);
    }
    return events;
}

std::vector<std::chrono::steady_clock::time_point> ReadSentTimes(const std::string& path)
{
    std::vector<std::chrono::steady_clock::time_point> sent;
    std::ifstream log(path);
    std::string line;
    // Ends before an unfinished last line, as in ReadReplyLog.
    while (std::getline(log, line) && !log.eof()) {
        // The logged time is taken as a duration since the steady clock's epoch, which makes it
        // comparable with steady_clock::now() in the test.
        if (const auto entry = sim::ParseSentLog(line))
            sent.emplace_back(std::chrono::duration_cast<std::chrono::steady_clock::duration>(entry->at));
    }
    return sent;
}

}  // namespace rv::testing

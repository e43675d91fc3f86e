// rv7316e-sim: an RV7316E soil-moisture sensor on a pseudo-terminal, for
// running the console and its tests without hardware.

#include "device_link.h"
#include "process/standard_descriptors.h"
#include "pty_device.h"
#include "sensor_session.h"
#include "sim_options.h"
#include "tcp_listener.h"
#include "wire_loop.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <sys/signalfd.h>
#include <system_error>
#include <vector>

namespace {

// SIGTERM, SIGINT and SIGHUP are blocked and read from a descriptor
// instead, so the loop's poll sees them as one more event and the program
// ends through its destructors (which remove the symlink).
rv::sim::FileDescriptor stopSignals()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    // Blocking comes before the descriptor is made: an unblocked signal would take its default
    // action and end the process instead of waiting to be read.
    if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "sigprocmask");
    const int fd = signalfd(-1, &stop, SFD_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
    return rv::sim::FileDescriptor(fd);
}

// Serves one sensor session over TCP or a pseudo-terminal until the loop ends, and returns the
// exit status. Setup failures leave as std::system_error, except for a log that cannot be written,
// which is reported here.
int run(const rv::sim::SimOptions& options)
{
    // Taken before the symlink exists, so a signal during setup cannot end the process and leave
    // the link behind. It also outlives the loops, which are handed only its number.
    const rv::sim::FileDescriptor stop = stopSignals();

    std::ofstream logFile;
    std::ostream* log = nullptr;
    // "-" means standard error, as standard output carries the path or URL; with an empty path log
    // stays null.
    if (options.logPath == "-") {
        log = &std::cerr;
    } else if (!options.logPath.empty()) {
        logFile.open(options.logPath, std::ios::out | std::ios::trunc);
        if (!logFile) {
            std::cerr << "rv7316e-sim: cannot write " << options.logPath << '\n';
            return 1;
        }
        log = &logFile;
    }

    auto session = rv::sim::SensorSession::SharedLine(options.sensors, options.faults);
    if (options.listen) {
        rv::sim::TcpListener listener(*options.listen);
        // std::endl flushes, so a program reading this through a pipe learns the URL before the
        // loop starts.
        std::cout << listener.url() << std::endl;
        rv::sim::TcpServeLoop loop(listener, session, options.listen->modbusTcp, options.pacing,
                                   options.noise, options.vanishAfter, log, stop.get());
        loop.run();
        return 0;
    }

    rv::sim::PtyDevice pty;
    // Declared after pty and so destroyed before it: the symlink goes while the terminal it names
    // is still open.
    std::optional<rv::sim::DeviceLink> link;
    if (!options.linkPath.empty())
        link.emplace(options.linkPath, pty.slavePath());
    // Printed once the link is in place, so a script that waits for this line finds the link path
    // ready.
    std::cout << pty.slavePath() << std::endl;

    rv::sim::WireLoop loop(pty, session, options.pacing, options.noise, options.vanishAfter, log, stop.get());
    // After any other end the link's destructor removes it on return.
    if (loop.run() == rv::sim::WireLoop::End::Vanished && link)
        link->remove();
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Comes before anything else opens a file: a file opened while descriptor 0, 1 or 2 is closed
    // takes that number, and console text would then land in it.
    if (!rv::OpenStandardDescriptors())
        return 1;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const rv::sim::ParsedOptions parsed = rv::sim::ParseSimOptions(arguments);
    if (!parsed.options) {
        std::cerr << "rv7316e-sim: " << parsed.error << "\nTry 'rv7316e-sim --help' for more information.\n";
        return 1;
    }
    if (parsed.options->help) {
        std::cout << rv::sim::SimUsage();
        return 0;
    }
    if (parsed.options->version) {
        std::cout << "rv7316e-sim " RV_VERSION "\n";
        return 0;
    }
    // Catching the error makes sure the stack unwinds and the destructors in run() do their work;
    // an uncaught exception may end the program without that.
    try {
        return run(*parsed.options);
    } catch (const std::system_error& error) {
        std::cerr << "rv7316e-sim: " << error.what() << '\n';
        return 1;
    }
}

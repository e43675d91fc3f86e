#pragma once

#include <QObject>

#include <optional>
#include <string>
#include <vector>

namespace rv {

// The signals that ask a program to end, SIGINT (Ctrl-C), SIGTERM (kill, a
// service manager) and SIGHUP (its terminal closed), turned into a Qt signal
// delivered by the event loop, so the program ends the way it ends by
// itself: the exchange in flight finished or abandoned, the log closed, the
// port closed (which removes its lock file), its summary said. While one
// exists those signals no longer end the process by themselves, except a
// second one that comes before the program is done: that one ends it at
// once, a way out when it hangs. A signal the program was started with
// ignored (nohup's SIGHUP) stays ignored. One at a time per process (the
// handler reaches it through static storage). Elsewhere than on POSIX
// systems only SIGINT and SIGTERM are watched, on a short timer.
class StopSignals final : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal arrived() told of; none before.
    std::optional<int> received() const { return m_received; }

    // A descriptor that turns readable when a signal comes, for a wait
    // outside the event loop (poll() on an output) to give up on; -1 where
    // there is none. It stays readable until the event loop has delivered
    // arrived(); after that, received() tells.
    int wakeDescriptor() const;

signals:
    // Once, for the first signal.
    void arrived(int signal);

private:
    void drain();

    std::vector<int> m_caught;
    std::optional<int> m_received;
};

// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for another.
std::string SignalName(int signal);

// How a program ends after such a signal: 128 + its number, what a shell
// reports for a process the signal killed.
int ExitStatusAfter(int signal);

}  // namespace rv

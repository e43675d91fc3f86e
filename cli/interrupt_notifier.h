#pragma once

#include <QObject>

namespace rv::cli {

// Turns Ctrl-C (SIGINT, and SIGTERM on POSIX) into a Qt signal delivered by
// the event loop, so a command can end cleanly: finish its output and sum
// up. While one exists the signals no longer end the process by themselves.
class InterruptNotifier final : public QObject {
    Q_OBJECT

public:
    explicit InterruptNotifier(QObject* parent = nullptr);
    ~InterruptNotifier() override;
    InterruptNotifier(const InterruptNotifier&) = delete;
    InterruptNotifier& operator=(const InterruptNotifier&) = delete;

    // Readable from the moment a signal arrives until the event loop has
    // handled it, for a wait outside the event loop to watch; -1 where
    // there is none (Windows).
    int descriptor() const;

signals:
    void interrupted();

private:
    void drain();
};

}  // namespace rv::cli

#pragma once

#include "cli/cli_options.h"
#include "master/poll_record.h"
#include "mqtt/reading_publisher.h"
#include "publish/reading_spool.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rv::cli {

// rv7316e-cli poll --mqtt: the broker's settings from the options and the
// environment, the spool, the publisher, and what they have to say on
// standard error (through say, one line each).
//
// Before a first connection, a refused login or a failed TLS handshake
// ends the run (ended(kExitBroker)): the settings are wrong and waiting
// will not mend them. After one, every failure is an outage: readings
// wait in the spool and the broker is tried again.
class PollPublishing final : public QObject {
    Q_OBJECT

public:
    PollPublishing(const CliOptions& options, std::function<void(const std::string&)> say,
                   QObject* parent = nullptr);
    ~PollPublishing() override;

    // Reads the password and opens the spool (its lock taken, what it held
    // checked and said); the exit status when one of them cannot be (said
    // why). Before the port opens, so a poller refused touches nothing.
    std::optional<int> open(const std::string& version);
    // Starts connecting, after open().
    void start();

    // The reading into the spool; false when it could not be written (said
    // why): the run then ends with kExitOutput.
    bool take(const master::PollRecord& record);

    // What is in flight gets a moment to be acknowledged, then offline goes
    // out and the connection ends cleanly.
    void finish();

    // The summary's lines about publishing.
    std::vector<std::string> summary() const;

signals:
    // The run cannot go on: end it with this status.
    void ended(int exitCode);

private:
    std::optional<std::string> password(int& exitCode) const;
    void connectionFailed(const QString& reason, mqtt::BrokerFailure failure, bool first);
    void say(const std::string& line) const { m_say(line); }

    const CliOptions& m_options;
    std::function<void(const std::string&)> m_say;
    std::string m_url;
    mqtt::PublishPlan m_plan;  // from open(), for start()
    publish::ReadingSpool m_spool;
    std::unique_ptr<mqtt::ReadingPublisher> m_publisher;
    bool m_away = false;
    // The reasons said during this outage, and when each was last said.
    std::map<std::string, std::chrono::steady_clock::time_point> m_said;
    // The broker refused the settings: the run is ending.
    bool m_ended = false;
};

}  // namespace rv::cli

#pragma once

#include "master/poll_record.h"
#include "master/record_sink.h"
#include "mqtt/reading_publisher.h"
#include "publish/broker_url.h"
#include "publish/reading_spool.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rv::mqtt {

// A poll run's publishing, as the --mqtt options of rv7316e-cli poll and
// rv7316e-monitor give it.
struct PublishSettings {
    publish::BrokerUrl url;
    QString caFile;
    QString topic;  // empty: rv7316e/<host>/<port>
    QString line;   // empty: <host>-<port>
    QString user;
    QString passwordFile;  // empty: RV7316E_MQTT_PASSWORD, when set
    int offlineAfter = 3;
    std::optional<QString> haDiscovery;  // Home Assistant's discovery prefix
    QString spoolDirectory;              // empty: the spool is in memory
    std::uint64_t spoolMax = 256ULL * 1024 * 1024;
    // The run's port, sensors and interval, for the topics and discovery.
    QString port;
    std::vector<std::uint8_t> addresses;
    int intervalMs = 1000;
    // Each poll's transaction: the slowest round is every address silent.
    int timeoutMs = 1000;
    int retries = 2;
    // The program, in the client id: "rv7316e-cli".
    std::string program;
};

// Into broker (its user and CA file set), the password from the first line
// of passwordFile, else from RV7316E_MQTT_PASSWORD, none without either;
// false, said why, when the file cannot be read, a password comes without
// a user or the CA file is missing.
bool ReadBrokerLogin(const QString& passwordFile, BrokerSettings& broker,
                     const std::function<void(const std::string&)>& say);

// Why publishing cannot go on.
enum class PublishingEnd {
    Refused,      // before a first connection the broker refused the login or TLS failed
    SpoolFailed,  // a reading could not be written to the spool
};

// A poll run's publishing: the broker's settings from the options and the
// environment, the spool, the publisher, and what they have to say (in
// English, through say, one line each). The run's first sink: a reading is
// in the spool before it has a row in the log.
//
// Before a first connection, a refused login or a failed TLS handshake
// ends publishing (ended(Refused)): the settings are wrong and waiting
// will not mend them. After one, every failure is an outage: readings
// wait in the spool and the broker is tried again.
class PollPublishing final : public QObject, public master::RecordSink {
    Q_OBJECT

public:
    PollPublishing(PublishSettings settings, std::function<void(const std::string&)> say,
                   QObject* parent = nullptr);
    ~PollPublishing() override;

    // Reads the password and opens the spool (its lock taken, what it held
    // checked and said); false when one of them cannot be (said why).
    // Before the port opens, so a poller refused touches nothing.
    bool open(const std::string& version);
    // Where what publishing has to say goes from now on.
    void setSay(std::function<void(const std::string&)> say) { m_say = std::move(say); }

    // Starts connecting, after open().
    void start();

    // The reading into the spool; Failed when it could not be written (said
    // why).
    master::SinkResult take(const master::PollRecord& record) override;

    // What is in flight gets a moment to be acknowledged, then offline goes
    // out and the connection ends cleanly (within 3 s); done follows (at
    // once when nothing was published).
    void finish(std::function<void()> done);

    // The summary's lines about publishing.
    std::vector<std::string> summary() const;

signals:
    // Publishing cannot go on.
    void ended(rv::mqtt::PublishingEnd end);

private:
    void connectionFailed(const QString& reason, mqtt::BrokerFailure failure, bool first);
    void say(const std::string& line) const { m_say(line); }

    PublishSettings m_options;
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

}  // namespace rv::mqtt

#pragma once

#include "master/poll_record.h"
#include "mqtt/broker_client.h"
#include "publish/discovery_configs.h"
#include "publish/reading_spool.h"
#include "publish/sensor_availability.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rv::mqtt {

// At most one re-publish of the discovery configs in this time.
inline constexpr std::chrono::milliseconds kBirthSpacing{5000};

// What a poll publishes, and where.
struct PublishPlan {
    BrokerSettings broker;
    std::string topicPrefix;
    // Polls in a row without an answer before a sensor is offline.
    int offlineAfter = 3;
    // Home Assistant's discovery, when wanted.
    std::optional<publish::DiscoveryPlan> discovery;
    std::vector<std::uint8_t> addresses;
};

// A poll's readings to the broker (topics: publish/topic_names.h). Each
// reading is taken into the spool first and leaves it only on the broker's
// PUBACK; while the broker is away they wait there and go out in order
// after the reconnect, each marked "replayed". On every connect the status
// goes online (retained; the will says offline), the sensors' known
// availability and the discovery configs are published again. The configs
// go out in small batches, one per event-loop turn, so a poll never waits
// behind them; Home Assistant announcing itself online has them published
// again at most once per kBirthSpacing, however often it announces.
class ReadingPublisher final : public QObject {
    Q_OBJECT

public:
    // spool is open and outlives the publisher.
    ReadingPublisher(PublishPlan plan, publish::ReadingSpool& spool, QObject* parent = nullptr);

    void start();

    // The reading into the spool, and out to the broker when connected.
    // The spool's status: a failed write is the caller's to report.
    publish::SpoolStatus take(const master::PollRecord& record);

    // Waits for what the spool holds to be acknowledged (connecting first,
    // when the broker is away), then publishes offline and disconnects:
    // all of it within timeout; done follows.
    void finish(std::chrono::milliseconds timeout, std::function<void()> done);

    bool everConnected() const { return m_everConnected; }

signals:
    void connected();
    // The broker acknowledged something on this connection: it is back.
    void delivering();
    // The connection ended or an attempt failed; first: no connection has
    // been made yet in this run.
    void connectionFailed(const QString& reason, rv::mqtt::BrokerFailure failure, bool first);
    // The spool was full: count readings, the oldest, were given up.
    void readingsDropped(std::uint64_t count);
    // An acknowledgement could not be recorded in the spool.
    void spoolFailed(const publish::SpoolStatus& status);

private:
    void onConnected();
    void onAcknowledged(int mid);
    void onDisconnected(const QString& reason, BrokerFailure failure);
    void onMessage(const QString& topic, const QByteArray& payload);
    void sendWaiting();
    // Queues every address's configs; publishBatch sends them.
    void publishDiscovery();
    void publishBatch();
    void onBirth();
    void publishAvailability(std::uint8_t address, bool online);
    void publishDropped();

    PublishPlan m_plan;
    publish::ReadingSpool& m_spool;
    BrokerClient m_client;
    publish::SensorAvailability m_availability;
    // Readings in flight: message id to spool sequence.
    std::map<int, std::uint64_t> m_inFlight;
    // Readings from this sequence on were taken while connected.
    std::uint64_t m_liveFrom = 0;
    bool m_everConnected = false;
    // Addresses whose configs are still to go out, from m_nextConfig on.
    std::vector<std::uint8_t> m_configsDue;
    std::size_t m_nextConfig = 0;
    QTimer m_batch;
    // Home Assistant announced itself: the configs wait for m_birth.
    QTimer m_birth;
    QElapsedTimer m_lastDiscovery;
};

}  // namespace rv::mqtt

#pragma once

#include "master/poll_record.h"
#include "mqtt/broker_client.h"
#include "publish/discovery_configs.h"
#include "publish/reading_spool.h"
#include "publish/sensor_availability.h"
#include "publish/sensor_health.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rv::mqtt {

// At most one re-publish of the discovery configs in this time.
inline constexpr std::chrono::milliseconds kBirthSpacing{5000};
// After a connect, how long the retained configs of the line are gathered
// before the stale ones are removed and the line's own go out.
inline constexpr std::chrono::milliseconds kSweepWait{2000};
// The line's state (PREFIX/line) is said again this often when it changed.
inline constexpr std::chrono::milliseconds kLineStateEvery{10000};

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
// reading, its sensor's health added, is taken into the spool first and
// leaves it only on the broker's PUBACK; while the broker is away they wait
// there and go out in order after the reconnect, each marked "replayed". On
// every connect the status goes online (retained; the will says offline),
// the sensors' known availability and the line's state are published
// again.
//
// With discovery, a connect first gathers the retained configs of the
// line for kSweepWait (polling goes on meanwhile): those of addresses no
// longer in the plan, and the earlier naming's configs of this topic
// prefix, are removed (an empty retained message). Then the line's device
// and the configs of every sensor that has answered go out; a sensor that
// answers for the first time has its configs published then, so an
// address that never answers never becomes a device. The configs go out
// in small batches, one per event-loop turn, so a poll never waits behind
// them. Home Assistant announcing itself online has them published again,
// followed by each sensor's last good reading (straight to the broker, not
// through the spool), at most once per kBirthSpacing however often it
// announces.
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
    // all of it within timeout; done follows. A sweep under way ends at
    // once and the configs due go out first, so a short run announces its
    // sensors too.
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
    void onMessage(const QString& topic, const QByteArray& payload, bool retained);
    // A retained config found during the sweep: removed when stale.
    void sweepConfig(const std::string& topic, const QByteArray& payload);
    void endSweep();
    void sendWaiting();
    // Queues the line's configs and those of every sensor that answered;
    // publishBatch sends them.
    void publishDiscovery();
    void queueConfigs(std::uint8_t address);
    void publishBatch();
    void onBirth();
    void birthDue();
    void resendStates();
    void publishAvailability(std::uint8_t address, bool online);
    void publishDropped();
    void publishLineState();
    // PREFIX/ADDRESS/state, made once per address.
    const std::string& stateTopic(std::uint8_t address);

    PublishPlan m_plan;
    publish::ReadingSpool& m_spool;
    BrokerClient m_client;
    publish::SensorAvailability m_availability;
    publish::SensorHealth m_health;
    // Each sensor's last good state, sent again after Home Assistant's birth.
    std::map<std::uint8_t, std::string> m_lastGood;
    std::map<std::uint8_t, std::string> m_stateTopics;
    // The state being taken, kept for its capacity.
    std::string m_payload;
    // The sensors that have answered: they have configs.
    std::set<std::uint8_t> m_answered;
    // Readings in flight, in the order they went: message id and spool
    // sequence.
    std::deque<std::pair<int, std::uint64_t>> m_inFlight;
    // Readings from this sequence on were taken while connected.
    std::uint64_t m_liveFrom = 0;
    bool m_everConnected = false;
    // Addresses whose configs are still to go out, from m_nextConfig on.
    std::vector<std::uint8_t> m_configsDue;
    std::size_t m_nextConfig = 0;
    bool m_lineConfigsDue = false;
    // The states go out again once the configs are out.
    bool m_resendDue = false;
    QTimer m_batch;
    // The line's retained configs are being gathered until m_sweep ends.
    QTimer m_sweep;
    bool m_swept = false;
    QTimer m_lineState;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_lineStateSaid;
    // Home Assistant announced itself: the configs wait for m_birth.
    QTimer m_birth;
    QElapsedTimer m_lastDiscovery;
};

}  // namespace rv::mqtt

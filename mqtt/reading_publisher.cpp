#include "mqtt/reading_publisher.h"

#include "publish/json_record.h"
#include "publish/topic_names.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace rv::mqtt {

namespace {

// Readings sent and not yet acknowledged at once: enough to keep a
// loopback or LAN broker busy, few enough that a lost connection repeats
// little.
constexpr std::size_t kWindow = 32;
// Addresses whose discovery configs (8 each) go out per event-loop turn.
constexpr std::size_t kConfigBatch = 4;
// Of a stop's wait, what is kept for the offline status.
constexpr std::chrono::milliseconds kOfflineShare{500};

}  // namespace

ReadingPublisher::ReadingPublisher(PublishPlan plan, publish::ReadingSpool& spool, QObject* parent)
    : QObject(parent), m_plan(std::move(plan)), m_spool(spool), m_client(m_plan.broker, this),
      m_availability(m_plan.offlineAfter)
{
    connect(&m_client, &BrokerClient::connected, this, &ReadingPublisher::onConnected);
    connect(&m_client, &BrokerClient::acknowledged, this, &ReadingPublisher::onAcknowledged);
    connect(&m_client, &BrokerClient::disconnected, this, &ReadingPublisher::onDisconnected);
    connect(&m_client, &BrokerClient::messageArrived, this, &ReadingPublisher::onMessage);
    connect(&m_client, &BrokerClient::delivering, this, &ReadingPublisher::delivering);
    m_batch.setInterval(0);
    connect(&m_batch, &QTimer::timeout, this, &ReadingPublisher::publishBatch);
    m_birth.setSingleShot(true);
    connect(&m_birth, &QTimer::timeout, this, &ReadingPublisher::publishDiscovery);
}

void ReadingPublisher::start()
{
    m_client.start();
}

publish::SpoolStatus ReadingPublisher::take(const master::PollRecord& record)
{
    const bool answered = record.outcome == master::Outcome::Reply || record.outcome == master::Outcome::Exception;
    if (const std::optional<bool> online = m_availability.observe(record.address, answered))
        publishAvailability(record.address, *online);
    const publish::SpoolStatus added =
        m_spool.add(publish::StateTopic(m_plan.topicPrefix, record.address), publish::PollJsonLine(record));
    if (added.dropped > 0) {
        emit readingsDropped(added.dropped);
        publishDropped();
    }
    if (added.ok())
        sendWaiting();
    return added;
}

void ReadingPublisher::onConnected()
{
    m_everConnected = true;
    m_liveFrom = m_spool.nextSequence();
    const std::string status = publish::StatusTopic(m_plan.topicPrefix);
    m_client.publish(status, "online", 1, true);
    for (const auto& [address, online] : m_availability.known())
        publishAvailability(address, online);
    if (m_plan.discovery) {
        m_client.subscribe(publish::HomeAssistantStatusTopic(m_plan.discovery->discoveryPrefix));
        publishDiscovery();
    }
    if (m_spool.dropped() > 0)
        publishDropped();
    emit connected();
    sendWaiting();
}

void ReadingPublisher::sendWaiting()
{
    while (m_client.isConnected() && m_inFlight.size() < kWindow) {
        const std::optional<publish::SpooledReading> reading = m_spool.nextUnsent();
        if (!reading)
            return;
        const std::string payload =
            reading->sequence < m_liveFrom ? publish::MarkedReplayed(reading->payload) : reading->payload;
        const std::optional<int> mid = m_client.publish(reading->topic, payload, 1, false);
        if (!mid)
            return;  // lost: onDisconnected has put it back
        m_inFlight[*mid] = reading->sequence;
    }
}

void ReadingPublisher::onAcknowledged(int mid)
{
    const auto found = m_inFlight.find(mid);
    if (found == m_inFlight.end())
        return;
    const publish::SpoolStatus status = m_spool.acknowledge(found->second);
    m_inFlight.erase(found);
    if (!status.ok())
        emit spoolFailed(status);
    sendWaiting();
}

void ReadingPublisher::onDisconnected(const QString& reason, BrokerFailure failure)
{
    // The next connect publishes every config again.
    m_batch.stop();
    m_birth.stop();
    m_configsDue.clear();
    m_inFlight.clear();
    m_spool.resend();
    emit connectionFailed(reason, failure, !m_everConnected);
}

void ReadingPublisher::onMessage(const QString& topic, const QByteArray& payload)
{
    // Home Assistant started again: it may have lost the configs that were
    // not retained, or be told of new ones.
    if (m_plan.discovery && topic.toStdString() == publish::HomeAssistantStatusTopic(m_plan.discovery->discoveryPrefix) &&
        payload == "online")
        onBirth();
}

void ReadingPublisher::onBirth()
{
    // Already due: this announcement is served by that one.
    if (m_birth.isActive())
        return;
    const auto since = std::chrono::milliseconds(m_lastDiscovery.isValid() ? m_lastDiscovery.elapsed()
                                                                           : kBirthSpacing.count());
    m_birth.start(std::max(kBirthSpacing - since, std::chrono::milliseconds(0)));
}

void ReadingPublisher::publishDiscovery()
{
    m_lastDiscovery.start();
    m_configsDue = m_plan.addresses;
    m_nextConfig = 0;
    m_batch.start();
}

void ReadingPublisher::publishBatch()
{
    const std::size_t end = std::min(m_nextConfig + kConfigBatch, m_configsDue.size());
    for (; m_nextConfig < end && m_client.isConnected(); ++m_nextConfig) {
        for (const publish::DiscoveryConfig& config :
             publish::DiscoveryConfigs(*m_plan.discovery, m_configsDue[m_nextConfig]))
            m_client.publish(config.topic, config.payload, 1, true);
    }
    if (m_nextConfig >= m_configsDue.size() || !m_client.isConnected()) {
        m_batch.stop();
        m_configsDue.clear();
    }
}

void ReadingPublisher::publishAvailability(std::uint8_t address, bool online)
{
    m_client.publish(publish::AvailabilityTopic(m_plan.topicPrefix, address), online ? "online" : "offline", 1, true);
}

void ReadingPublisher::publishDropped()
{
    m_client.publish(m_plan.topicPrefix + "/dropped", std::to_string(m_spool.dropped()), 1, true);
}

void ReadingPublisher::finish(std::chrono::milliseconds timeout, std::function<void()> done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    auto sayOffline = [this, elapsed, timeout, done = std::move(done)] {
        const auto left = std::max<std::chrono::milliseconds>(
            timeout - std::chrono::milliseconds(elapsed.elapsed()), std::chrono::milliseconds(0));
        m_client.finish(publish::StatusTopic(m_plan.topicPrefix), "offline", left, done);
    };
    // What is waiting gets the time it needs to go out, a connection being
    // made included, up to the bound less a share kept for offline: the
    // whole stop stays within timeout.
    const std::chrono::milliseconds share = std::min(timeout, kOfflineShare);
    if (m_spool.waiting() == 0 || timeout <= share) {
        sayOffline();
        return;
    }
    // The spool emptied or its time is up, whichever comes first.
    auto* waiting = new QObject(this);
    auto ended = std::make_shared<bool>(false);
    auto next = [waiting, ended, sayOffline = std::move(sayOffline)] {
        if (*ended)
            return;
        *ended = true;
        waiting->deleteLater();
        sayOffline();
    };
    // After onAcknowledged, connected first, has taken the reading out;
    // offline goes out once the client's own call has returned.
    connect(&m_client, &BrokerClient::acknowledged, waiting, [this, waiting, next] {
        if (m_spool.waiting() == 0)
            QTimer::singleShot(0, waiting, next);
    });
    QTimer::singleShot(timeout - share, waiting, next);
}

}  // namespace rv::mqtt

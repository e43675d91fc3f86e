#include "mqtt/reading_publisher.h"

#include "publish/discovery_cleanup.h"
#include "publish/json_record.h"
#include "publish/topic_names.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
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
    connect(&m_birth, &QTimer::timeout, this, &ReadingPublisher::birthDue);
    m_sweep.setSingleShot(true);
    connect(&m_sweep, &QTimer::timeout, this, &ReadingPublisher::endSweep);
    connect(&m_lineState, &QTimer::timeout, this, &ReadingPublisher::publishLineState);
}

void ReadingPublisher::start()
{
    m_lineState.start(kLineStateEvery);
    m_client.start();
}

publish::SpoolStatus ReadingPublisher::take(const master::PollRecord& record)
{
    const bool good = record.outcome == master::Outcome::Reply;
    const bool answered = good || record.outcome == master::Outcome::Exception;
    if (const std::optional<bool> online = m_availability.observe(record.address, answered))
        publishAvailability(record.address, *online);
    const std::string time = master::LocalTimeText(record.time, record.utcOffset);
    const publish::Health& health = m_health.observe(record.address, good, time);
    // The state is written into the payload kept from the last reading (its
    // capacity reused): the poll's JSON object, then the health.
    std::string& payload = m_payload;
    payload.clear();
    publish::AppendPollJsonMembers(payload, record, time);
    publish::AppendHealthMembers(payload, health);
    // Sent again only when Home Assistant announces itself.
    if (good && m_plan.discovery)
        m_lastGood[record.address] = payload;
    if (answered && m_answered.insert(record.address).second && m_swept)
        queueConfigs(record.address);
    const publish::SpoolStatus added = m_spool.add(stateTopic(record.address), payload);
    if (added.dropped > 0) {
        emit readingsDropped(added.dropped);
        publishDropped();
    }
    if (added.ok())
        sendWaiting();
    return added;
}

const std::string& ReadingPublisher::stateTopic(std::uint8_t address)
{
    auto found = m_stateTopics.find(address);
    if (found == m_stateTopics.end())
        found = m_stateTopics.emplace(address, publish::StateTopic(m_plan.topicPrefix, address)).first;
    return found->second;
}

void ReadingPublisher::onConnected()
{
    m_everConnected = true;
    m_liveFrom = m_spool.nextSequence();
    const std::string status = publish::StatusTopic(m_plan.topicPrefix);
    m_client.publish(status, "online", 1, true);
    for (const auto& [address, online] : m_availability.known())
        publishAvailability(address, online);
    if (m_spool.dropped() > 0)
        publishDropped();
    m_lineStateSaid.reset();
    publishLineState();
    if (m_plan.discovery) {
        const publish::DiscoveryPlan& discovery = *m_plan.discovery;
        m_client.subscribe(publish::HomeAssistantStatusTopic(discovery.discoveryPrefix));
        m_client.subscribe(publish::LineConfigsFilter(discovery.discoveryPrefix, discovery.line));
        m_client.subscribe(publish::OldSchemeFilter(discovery.discoveryPrefix));
        m_swept = false;
        m_sweep.start(kSweepWait);
    }
    emit connected();
    sendWaiting();
}

void ReadingPublisher::sendWaiting()
{
    while (m_client.isConnected() && m_inFlight.size() < kWindow) {
        const std::optional<publish::SpooledReading> reading = m_spool.nextUnsent();
        if (!reading)
            return;
        // A live reading goes out as the spool holds it, not copied.
        std::string marked;
        if (reading->sequence < m_liveFrom)
            marked = publish::MarkedReplayed(reading->payload);
        const std::optional<int> mid =
            m_client.publish(reading->topic, marked.empty() ? reading->payload : marked, 1, false);
        if (!mid)
            return;  // lost: onDisconnected has put it back
        m_inFlight.emplace_back(*mid, reading->sequence);
    }
}

void ReadingPublisher::onAcknowledged(int mid)
{
    // Acknowledged in the order they went, nearly always: the first.
    const auto found =
        std::find_if(m_inFlight.begin(), m_inFlight.end(), [mid](const auto& sent) { return sent.first == mid; });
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
    m_sweep.stop();
    m_swept = false;
    m_resendDue = false;
    m_configsDue.clear();
    m_inFlight.clear();
    m_spool.resend();
    emit connectionFailed(reason, failure, !m_everConnected);
}

void ReadingPublisher::onMessage(const QString& topic, const QByteArray& payload, bool retained)
{
    if (!m_plan.discovery)
        return;
    const std::string name = topic.toStdString();
    // Home Assistant started again: it may have lost the configs that were
    // not retained, or be told of new ones, and has no states.
    if (name == publish::HomeAssistantStatusTopic(m_plan.discovery->discoveryPrefix)) {
        if (payload == "online")
            onBirth();
        return;
    }
    // What the broker kept from before; a config forwarded live is one this
    // poller has just published.
    if (retained && !m_swept && !payload.isEmpty())
        sweepConfig(name, payload);
}

void ReadingPublisher::sweepConfig(const std::string& topic, const QByteArray& payload)
{
    const publish::DiscoveryPlan& discovery = *m_plan.discovery;
    const std::string text = payload.toStdString();
    if (const auto owner = publish::LineConfigOwner(discovery.discoveryPrefix, discovery.line, topic, text)) {
        // A sensor in the plan but silent stays: it shows as unavailable.
        if (owner->address &&
            std::ranges::find(m_plan.addresses, *owner->address) == m_plan.addresses.end())
            m_client.publish(topic, {}, 1, true);
        return;
    }
    for (const std::string& old :
         publish::OldSchemeTopics(discovery.discoveryPrefix, discovery.topicPrefix, topic, text))
        m_client.publish(old, {}, 1, true);
}

void ReadingPublisher::endSweep()
{
    const publish::DiscoveryPlan& discovery = *m_plan.discovery;
    m_client.unsubscribe(publish::LineConfigsFilter(discovery.discoveryPrefix, discovery.line));
    m_client.unsubscribe(publish::OldSchemeFilter(discovery.discoveryPrefix));
    m_swept = true;
    publishDiscovery();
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

void ReadingPublisher::birthDue()
{
    m_resendDue = true;
    // A sweep under way publishes everything when it ends.
    if (m_swept)
        publishDiscovery();
}

void ReadingPublisher::publishDiscovery()
{
    m_lastDiscovery.start();
    m_lineConfigsDue = true;
    m_configsDue.clear();
    for (const std::uint8_t address : m_plan.addresses)
        if (m_answered.contains(address))
            m_configsDue.push_back(address);
    m_nextConfig = 0;
    m_batch.start();
}

void ReadingPublisher::queueConfigs(std::uint8_t address)
{
    if (!m_plan.discovery || !m_client.isConnected())
        return;
    if (!m_batch.isActive()) {
        m_configsDue.clear();
        m_nextConfig = 0;
        m_batch.start();
    }
    m_configsDue.push_back(address);
}

void ReadingPublisher::publishBatch()
{
    // The line's device first: the sensors' name it as their via_device.
    if (m_lineConfigsDue && m_client.isConnected()) {
        for (const publish::DiscoveryConfig& config : publish::LineConfigs(*m_plan.discovery))
            m_client.publish(config.topic, config.payload, 1, true);
        m_lineConfigsDue = false;
    }
    const std::size_t end = std::min(m_nextConfig + kConfigBatch, m_configsDue.size());
    for (; m_nextConfig < end && m_client.isConnected(); ++m_nextConfig) {
        for (const publish::DiscoveryConfig& config :
             publish::DiscoveryConfigs(*m_plan.discovery, m_configsDue[m_nextConfig]))
            m_client.publish(config.topic, config.payload, 1, true);
    }
    if (m_nextConfig >= m_configsDue.size() || !m_client.isConnected()) {
        m_batch.stop();
        m_configsDue.clear();
        if (m_resendDue && m_client.isConnected())
            resendStates();
        m_resendDue = false;
    }
}

void ReadingPublisher::resendStates()
{
    // Straight to the broker: a state Home Assistant missed, not a reading
    // to keep; the spool holds the reading itself.
    for (const auto& [address, payload] : m_lastGood)
        m_client.publish(stateTopic(address), payload, 1, false);
}

void ReadingPublisher::publishAvailability(std::uint8_t address, bool online)
{
    m_client.publish(publish::AvailabilityTopic(m_plan.topicPrefix, address), online ? "online" : "offline", 1, true);
}

void ReadingPublisher::publishDropped()
{
    m_client.publish(m_plan.topicPrefix + "/dropped", std::to_string(m_spool.dropped()), 1, true);
    publishLineState();
}

void ReadingPublisher::publishLineState()
{
    const std::pair state{m_spool.waiting(), m_spool.dropped()};
    if (!m_client.isConnected() || m_lineStateSaid == state)
        return;
    if (m_client.publish(publish::LineTopic(m_plan.topicPrefix), publish::LineStateJson(state.first, state.second), 1,
                         true))
        m_lineStateSaid = state;
}

void ReadingPublisher::finish(std::chrono::milliseconds timeout, std::function<void()> done)
{
    // A run shorter than the sweep still announces the sensors that
    // answered, with what the sweep found so far; all of it at once, before
    // offline.
    if (m_sweep.isActive()) {
        m_sweep.stop();
        endSweep();
    }
    while (m_batch.isActive())
        publishBatch();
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

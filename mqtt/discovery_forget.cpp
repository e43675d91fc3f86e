/*
 * Gathers the retained config topics the plan covers, then clears them and reports through done().
 * A connection subscribes and starts the gathering timer; onMessage() fills m_found until the
 * timer calls remove(), which publishes the empty messages and finishes the client. m_over marks
 * the end of gathering, whether by timeout or by failure.
 */
#include "mqtt/discovery_forget.h"

#include "mqtt/reading_publisher.h"
#include "publish/discovery_cleanup.h"
#include "publish/discovery_configs.h"

namespace rv::mqtt {

namespace {

// The last removal's PUBACK, at most.
constexpr std::chrono::milliseconds kRemovalWait{10000};

}  // namespace

DiscoveryForget::DiscoveryForget(ForgetPlan plan, QObject* parent)
    : QObject(parent), m_plan(std::move(plan)), m_client(m_plan.broker, this)
{
    m_gathering.setSingleShot(true);
    connect(&m_gathering, &QTimer::timeout, this, &DiscoveryForget::remove);
    connect(&m_client, &BrokerClient::connected, this, [this] {
        m_client.subscribe(publish::LineConfigsFilter(m_plan.discoveryPrefix, m_plan.line));
        m_gathering.start(kSweepWait);
    });
    connect(&m_client, &BrokerClient::messageArrived, this, &DiscoveryForget::onMessage);
    connect(&m_client, &BrokerClient::disconnected, this, [this](const QString& reason, BrokerFailure failure) {
        // Once remove() has run, the callback it gave to finish() reports the end; a connection
        // lost after that must not report a second result.
        if (m_over)
            return;
        m_over = true;
        m_gathering.stop();
        m_client.finish({}, {}, std::chrono::milliseconds(0), [this, reason, failure] {
            emit done({failure, reason, {}});
        });
    });
}

void DiscoveryForget::start()
{
    m_client.start();
}

void DiscoveryForget::onMessage(const QString& topic, const QByteArray& payload, bool retained)
{
    // An empty payload is a config already removed, by this client's own publishing too, so there
    // is nothing left to collect.
    if (!retained || payload.isEmpty() || m_over)
        return;
    const std::string name = topic.toStdString();
    const auto owner = publish::LineConfigOwner(m_plan.discoveryPrefix, m_plan.line, name, payload.toStdString());
    if (!owner)
        return;
    // A line's own device goes only with the whole line.
    const bool wanted = m_plan.addresses.empty() || (owner->address && m_plan.addresses.contains(*owner->address));
    if (wanted)
        m_found.insert(name);
}

void DiscoveryForget::remove()
{
    m_over = true;
    std::vector<std::string> removed(m_found.begin(), m_found.end());
    // The last topic is held back for finish(), which waits for its acknowledgement: of a, b and
    // c, the loop publishes a and b. With nothing found, 1 < 0 ends the loop at once, where size()
    // - 1 would wrap around.
    const std::string last = removed.empty() ? std::string() : removed.back();
    for (std::size_t i = 0; i + 1 < removed.size(); ++i)
        m_client.publish(removed[i], {}, 1, true);
    m_client.finish(last, {}, last.empty() ? std::chrono::milliseconds(0) : kRemovalWait,
                    [this, removed = std::move(removed)] { emit done({std::nullopt, {}, removed}); });
}

}  // namespace rv::mqtt

#pragma once

#include "mqtt/broker_client.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rv::mqtt {

// What to forget: a line's devices in Home Assistant, all of them or those
// of some addresses.
struct ForgetPlan {
    BrokerSettings broker;
    std::string discoveryPrefix = "homeassistant";
    std::string line;
    // Empty: every device of the line, the line's own included.
    std::set<std::uint8_t> addresses;
};

// How it went.
struct ForgetResult {
    // The failure when no connection was made; none: the configs were read.
    std::optional<BrokerFailure> failure;
    QString reason;
    // The config topics removed.
    std::vector<std::string> removed;
};

// Removes a line's devices from Home Assistant on purpose: connects, reads
// the line's retained configs for kSweepWait (publish/discovery_cleanup.h
// says which are the line's) and publishes an empty retained message on
// each one of the plan's, then disconnects once the broker acknowledged
// the last (QoS 1 keeps the order, so it took all). The first failed
// attempt ends it; done() says how it went.
class DiscoveryForget final : public QObject {
    Q_OBJECT

public:
    explicit DiscoveryForget(ForgetPlan plan, QObject* parent = nullptr);

    void start();

signals:
    void done(const rv::mqtt::ForgetResult& result);

private:
    void onMessage(const QString& topic, const QByteArray& payload, bool retained);
    void remove();

    ForgetPlan m_plan;
    BrokerClient m_client;
    QTimer m_gathering;
    std::set<std::string> m_found;
    bool m_over = false;
};

}  // namespace rv::mqtt

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv::publish {

// What Home Assistant's MQTT discovery needs to know about a poller.
struct DiscoveryPlan {
    std::string discoveryPrefix = "homeassistant";  // --ha-discovery PREFIX
    std::string topicPrefix;                        // --mqtt-topic
    // The line's name (--line): the devices' identity follows it alone.
    std::string line;
    // The port or gateway, shown on the line's device.
    std::string port;
    std::string program = "rv7316e-cli";
    std::string version;
    // The poll interval and the slowest round the plan can take: a value
    // older than both shows as unavailable (expire_after).
    int intervalMs = 1000;
    long long slowestRoundMs = 0;
};

// One retained config message.
struct DiscoveryConfig {
    std::string topic;
    std::string payload;
};

// Home Assistant's node id of a line: rv7316e_ and the line's name with
// every byte but a letter, a digit and '-' written as '_' and two hex
// digits ("a/b" as a_2fb, "a_b" as a_5fb), so two names never share one.
std::string LineNodeId(std::string_view line);

// The configs for the sensor at address, under
// PREFIX/<component>/<node id>/<address>_<entity>/config: one device
// (model RV7316E, via the line's device) with its moisture (device_class
// moisture, state_class measurement, unit %), its voltage and six
// calibration values as diagnostic entities, each reading its value out
// of the state JSON, available while both the poller's status and the
// sensor's availability say online; and its health as diagnostic entities
// available while the poller's status is online: reply time, failed polls
// in a row and since the start, the time of the last good reading. On a
// failed poll every template renders empty, which Home Assistant ignores:
// the entity keeps its value. unique_ids and config topics depend only on
// the line's name, the address and the entity.
std::vector<DiscoveryConfig> DiscoveryConfigs(const DiscoveryPlan& plan, std::uint8_t address);

// The configs of the line's own device (model RV7316E line, the port as
// its hardware, the program's version): the broker connection (PREFIX/status),
// the readings waiting in the spool and those dropped (PREFIX/line).
std::vector<DiscoveryConfig> LineConfigs(const DiscoveryPlan& plan);

// The filter that holds every config of a line: PREFIX/+/<node id>/+/config.
std::string LineConfigsFilter(std::string_view discoveryPrefix, std::string_view line);

// The longest a round can take: every address silent with all its retries.
long long SlowestRoundMs(std::size_t addresses, long long timeoutMs, int retries);

// The seconds after which Home Assistant marks a value unavailable: three
// intervals, the slowest round and an interval, and no less than 60 s; an
// answering sensor is read again well within it.
int ExpireAfterSeconds(int intervalMs, long long slowestRoundMs);

// The topic Home Assistant announces itself on: PREFIX/status.
std::string HomeAssistantStatusTopic(std::string_view discoveryPrefix);

}  // namespace rv::publish

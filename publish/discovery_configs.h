#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rv::publish {

// What Home Assistant's MQTT discovery needs to know about a poller.
struct DiscoveryPlan {
    std::string discoveryPrefix = "homeassistant";  // --ha-discovery PREFIX
    std::string topicPrefix;                        // --mqtt-topic
    std::string program = "rv7316e-cli";
    std::string version;
    // The poll interval; a value older than a few intervals shows as
    // unavailable (expire_after).
    int intervalMs = 1000;
};

// One retained config message.
struct DiscoveryConfig {
    std::string topic;
    std::string payload;
};

// The configs for the sensor at address: one device (identifiers, model
// RV7316E) with its moisture (device_class moisture, state_class
// measurement, unit %) and its voltage and six calibration values as
// diagnostic entities, each reading its value out of the state JSON, and
// available while both the poller's status and the sensor's availability
// say online. unique_ids and the config topics depend only on the topic
// prefix, the address and the register, so they stay the same across
// restarts.
std::vector<DiscoveryConfig> DiscoveryConfigs(const DiscoveryPlan& plan, std::uint8_t address);

// The seconds after which Home Assistant marks a value unavailable: three
// intervals, and no less than 60 s.
int ExpireAfterSeconds(int intervalMs);

// The topic Home Assistant announces itself on: PREFIX/status.
std::string HomeAssistantStatusTopic(std::string_view discoveryPrefix);

}  // namespace rv::publish

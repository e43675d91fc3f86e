#include "publish/discovery_configs.h"

#include "master/record_fields.h"
#include "publish/topic_names.h"
#include "sensor/register_map.h"

#include <algorithm>

namespace rv::publish {

namespace {

using master::JsonString;

// A unique_id and discovery topic level: letters, digits, '_' and '-' only.
std::string idPart(std::string_view text)
{
    std::string id;
    for (const char c : text) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        id += kept ? c : '_';
    }
    return id;
}

std::string entityName(std::string_view registerName)
{
    std::string name(registerName);
    std::ranges::replace(name, '_', ' ');
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z')
        name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

}  // namespace

int ExpireAfterSeconds(int intervalMs)
{
    const long long seconds = (3LL * std::max(intervalMs, 1) + 999) / 1000;
    return static_cast<int>(std::clamp<long long>(seconds, 60, 86400LL * 3));
}

std::string HomeAssistantStatusTopic(std::string_view discoveryPrefix)
{
    return std::string(discoveryPrefix) + "/status";
}

std::vector<DiscoveryConfig> DiscoveryConfigs(const DiscoveryPlan& plan, std::uint8_t address)
{
    const std::string deviceId = "rv7316e_" + idPart(plan.topicPrefix) + "_" + std::to_string(address);
    const std::string device = "{\"identifiers\":[" + JsonString(deviceId) + "],\"name\":" +
                               JsonString("RV7316E " + std::to_string(address) + " (" + plan.topicPrefix + ")") +
                               ",\"model\":\"RV7316E\"}";
    const std::string origin =
        "{\"name\":" + JsonString(plan.program) + ",\"sw_version\":" + JsonString(plan.version) + "}";
    const std::string availability =
        "[{\"topic\":" + JsonString(StatusTopic(plan.topicPrefix)) + "},{\"topic\":" +
        JsonString(AvailabilityTopic(plan.topicPrefix, address)) + "}]";
    const std::string expireAfter = std::to_string(ExpireAfterSeconds(plan.intervalMs));

    std::vector<DiscoveryConfig> configs;
    for (const sensor::RegisterRow& row : sensor::kRegisters) {
        const std::string key(row.name);
        const bool moisture = row.index == 0;
        // A failed poll's state has no values: the entity keeps the last one.
        const std::string valueTemplate = "{{ value_json." + key + " if value_json.result == 'reply' else this.state }}";
        std::string payload = "{\"name\":" + JsonString(entityName(key)) +
                              ",\"unique_id\":" + JsonString(deviceId + "_" + key) +
                              ",\"state_topic\":" + JsonString(StateTopic(plan.topicPrefix, address)) +
                              ",\"value_template\":" + JsonString(valueTemplate) +
                              ",\"availability\":" + availability + ",\"availability_mode\":\"all\"" +
                              ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
                              ",\"expire_after\":" + expireAfter + ",\"qos\":1";
        if (moisture)
            payload += ",\"device_class\":\"moisture\",\"state_class\":\"measurement\",\"unit_of_measurement\":\"%\"";
        else
            payload += ",\"entity_category\":\"diagnostic\"";
        if (!row.unit.empty() && !moisture)
            payload += ",\"unit_of_measurement\":" + JsonString(row.unit);
        payload += ",\"suggested_display_precision\":" + std::to_string(row.decimals);
        payload += ",\"device\":" + device + ",\"origin\":" + origin + "}";
        configs.push_back({plan.discoveryPrefix + "/sensor/" + deviceId + "/" + key + "/config", std::move(payload)});
    }
    return configs;
}

}  // namespace rv::publish

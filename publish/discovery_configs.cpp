/*
 * Builds the topics and JSON payloads that announce a line and its sensors to Home Assistant.
 * DiscoveryConfigs makes the entities of one sensor and LineConfigs those of the line's own
 * device; both only return the messages. LineNodeId ties them together: it is the node level of
 * each config topic, the identifier of the line's device and the via_device of its sensors. The
 * payloads are joined as text, and LineConfigOwner searches for parts of that text, so the
 * spelling of identifiers and via_device must stay the same in both places.
 */
#include "publish/discovery_configs.h"

#include "master/record_fields.h"
#include "publish/topic_names.h"
#include "sensor/register_map.h"

#include <algorithm>
#include <climits>

namespace rv::publish {

namespace {

using master::JsonString;

constexpr const char* kSupportUrl = "https://github.com/tarvo/rv7316e_tool";
constexpr const char* kMaker = "Tarvo";

// da_max becomes "Da max". Only a first letter from a to z is raised, so the result does not
// depend on the locale.
std::string entityName(std::string_view registerName)
{
    std::string name(registerName);
    std::ranges::replace(name, '_', ' ');
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z')
        name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

std::string origin(const DiscoveryPlan& plan)
{
    return "{\"name\":" + JsonString(plan.program) + ",\"sw_version\":" + JsonString(plan.version) +
           ",\"support_url\":" + JsonString(kSupportUrl) + "}";
}

// Component, node and object each fill one topic level, the shape LineConfigsFilter matches and
// configLevels takes apart. An object must therefore hold no slash.
std::string configTopic(const DiscoveryPlan& plan, std::string_view component, std::string_view object)
{
    return plan.discoveryPrefix + "/" + std::string(component) + "/" + LineNodeId(plan.line) + "/" +
           std::string(object) + "/config";
}

// One health entity of a sensor: what it reads and how Home Assistant
// shows it.
struct HealthEntity {
    const char* key;
    const char* name;
    // Written here without JSON escapes, as it goes through JsonString later.
    const char* valueTemplate;
    // More JSON members, pasted into the payload as they stand: the text begins with a comma and
    // closes no brace.
    const char* kind;
};

// A failed poll has no reply time, and a state spooled by an older
// version has no health: both render empty.
constexpr HealthEntity kHealthEntities[] = {
    {"reply_time", "Reply time", "{{ value_json.response_ms if value_json.response_ms is number else '' }}",
     ",\"device_class\":\"duration\",\"unit_of_measurement\":\"ms\",\"state_class\":\"measurement\","
     "\"suggested_display_precision\":1"},
    {"failed_in_row", "Failed polls in a row",
     "{{ value_json.failed_in_row if value_json.failed_in_row is number else '' }}",
     ",\"state_class\":\"measurement\""},
    {"failed_total", "Failed polls since start",
     "{{ value_json.failed_total if value_json.failed_total is number else '' }}",
     ",\"state_class\":\"total_increasing\""},
    {"last_good", "Last good reading", "{{ value_json.last_good if value_json.last_good is string else '' }}",
     ",\"device_class\":\"timestamp\""},
};

}  // namespace

// An underscore in the name is escaped too, so after the leading rv7316e_ an underscore always
// opens a two-digit escape and the id can be read back in one way only. The result holds no slash,
// + or #, so it stays one literal level in a topic or a filter.
std::string LineNodeId(std::string_view line)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = "rv7316e_";
    for (const char c : line) {
        // char may be signed: without the cast a UTF-8 byte such as 0xc3 could shift to a negative
        // index into kHex. With it the byte becomes _c3.
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            id += c;
        } else {
            id += '_';
            id += kHex[byte >> 4];
            id += kHex[byte & 0xf];
        }
    }
    return id;
}

// Each address costs one try plus its retries: 3 addresses, 500 ms and 2 retries give 3 * 3 * 500
// = 4500 ms. Negative retries or timeouts count as 0, and 1LL widens the sum so that a retry count
// of INT_MAX does not overflow it.
long long SlowestRoundMs(std::size_t addresses, long long timeoutMs, int retries)
{
    return static_cast<long long>(addresses) * (std::max(retries, 0) + 1LL) * std::max(timeoutMs, 0LL);
}

int ExpireAfterSeconds(int intervalMs, long long slowestRoundMs)
{
    const long long interval = std::max(intervalMs, 1);
    // With an interval of 1000 ms and a slowest round of 100000 ms this is max(3000, 101000), so
    // 101 s. With a round of 4500 ms it is 5500 ms, which rounds up to 6 s and is then raised to
    // 60.
    const long long longest = std::max(3 * interval, std::max(slowestRoundMs, 0LL) + interval);
    return static_cast<int>(std::clamp<long long>((longest + 999) / 1000, 60, INT_MAX));
}

std::string HomeAssistantStatusTopic(std::string_view discoveryPrefix)
{
    return std::string(discoveryPrefix) + "/status";
}

std::string LineConfigsFilter(std::string_view discoveryPrefix, std::string_view line)
{
    return std::string(discoveryPrefix) + "/+/" + LineNodeId(line) + "/+/config";
}

std::vector<DiscoveryConfig> DiscoveryConfigs(const DiscoveryPlan& plan, std::uint8_t address)
{
    const std::string node = LineNodeId(plan.line);
    const std::string number = std::to_string(address);
    // The address is a run of digits after the node id's last '_' and
    // before the entity, and the node id is injective: so are the ids.
    const std::string deviceId = node + "_" + number;
    const std::string device = "{\"identifiers\":[" + JsonString(deviceId) + "],\"name\":" +
                               JsonString("RV7316E " + number + " (" + plan.topicPrefix + ")") +
                               ",\"model\":\"RV7316E\",\"via_device\":" + JsonString(node) + "}";
    // The tail closes the object, so whatever an entity adds has to come before it. Register and
    // health entities share it, which puts them all under one device.
    const std::string tail = ",\"qos\":1,\"device\":" + device + ",\"origin\":" + origin(plan) + "}";
    const std::string stateTopic = JsonString(StateTopic(plan.topicPrefix, address));
    const std::string availability =
        "[{\"topic\":" + JsonString(StatusTopic(plan.topicPrefix)) + "},{\"topic\":" +
        JsonString(AvailabilityTopic(plan.topicPrefix, address)) + "}]";
    const std::string expireAfter = std::to_string(ExpireAfterSeconds(plan.intervalMs, plan.slowestRoundMs));

    std::vector<DiscoveryConfig> configs;
    for (const sensor::RegisterRow& row : sensor::kRegisters) {
        const std::string key(row.name);
        // The register with index 0 is the sensor's main reading; the others are filed as
        // diagnostic.
        const bool moisture = row.index == 0;
        // A failed poll's state has no values: an empty render, which Home
        // Assistant ignores, keeps the last one.
        const std::string valueTemplate = "{{ value_json." + key + " if value_json.result == 'reply' else '' }}";
        std::string payload = "{\"name\":" + JsonString(entityName(key)) +
                              ",\"unique_id\":" + JsonString(deviceId + "_" + key) +
                              ",\"state_topic\":" + stateTopic +
                              ",\"value_template\":" + JsonString(valueTemplate) +
                              ",\"availability\":" + availability + ",\"availability_mode\":\"all\"" +
                              ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
                              ",\"expire_after\":" + expireAfter;
        if (moisture)
            payload += ",\"device_class\":\"moisture\",\"state_class\":\"measurement\",\"unit_of_measurement\":\"%\"";
        else
            payload += ",\"entity_category\":\"diagnostic\"";
        // Moisture already has its unit from above; a second unit_of_measurement would be a
        // duplicate key in the object.
        if (!row.unit.empty() && !moisture)
            payload += ",\"unit_of_measurement\":" + JsonString(row.unit);
        payload += ",\"suggested_display_precision\":" + std::to_string(row.decimals) + tail;
        // The object starts with the address and an underscore, which LineConfigOwner reads back:
        // 7_moisture belongs to sensor 7.
        configs.push_back({configTopic(plan, "sensor", number + "_" + key), std::move(payload)});
    }
    // Health stays available while the sensor is offline: that is when it
    // tells most.
    for (const HealthEntity& entity : kHealthEntities) {
        // Unlike the register entities these carry no expire_after, so Home Assistant does not
        // time them out.
        std::string payload = "{\"name\":" + JsonString(entity.name) +
                              ",\"unique_id\":" + JsonString(deviceId + "_" + entity.key) +
                              ",\"state_topic\":" + stateTopic +
                              ",\"value_template\":" + JsonString(entity.valueTemplate) +
                              ",\"availability_topic\":" + JsonString(StatusTopic(plan.topicPrefix)) +
                              ",\"entity_category\":\"diagnostic\"" + entity.kind + tail;
        configs.push_back({configTopic(plan, "sensor", number + "_" + entity.key), std::move(payload)});
    }
    return configs;
}

// Each object here begins with line_, the mark by which LineConfigOwner tells the line's own
// entities from a sensor's, which begin with the address. An entity added without it would not be
// recognised as the line's.
std::vector<DiscoveryConfig> LineConfigs(const DiscoveryPlan& plan)
{
    const std::string node = LineNodeId(plan.line);
    // The identifier is the same string the sensors give as via_device, which is how Home
    // Assistant links them to this device.
    const std::string device = "{\"identifiers\":[" + JsonString(node) + "],\"name\":" +
                               JsonString("RV7316E line " + plan.line) +
                               ",\"model\":\"RV7316E line\",\"manufacturer\":" + JsonString(kMaker) +
                               ",\"hw_version\":" + JsonString(plan.port) +
                               ",\"sw_version\":" + JsonString(plan.version) + "}";
    const std::string tail = ",\"entity_category\":\"diagnostic\",\"qos\":1,\"device\":" + device +
                             ",\"origin\":" + origin(plan) + "}";
    const std::string status = JsonString(StatusTopic(plan.topicPrefix));
    const std::string line = JsonString(LineTopic(plan.topicPrefix));
    // The connection's own entity reads the status, will included, so it
    // has no availability: offline is its value.
    return {
        {configTopic(plan, "binary_sensor", "line_broker"),
         "{\"name\":\"Broker connection\",\"unique_id\":" + JsonString(node + "_broker") + ",\"state_topic\":" +
             status + ",\"payload_on\":\"online\",\"payload_off\":\"offline\",\"device_class\":\"connectivity\"" +
             tail},
        {configTopic(plan, "sensor", "line_spool"),
         "{\"name\":\"Readings in the spool\",\"unique_id\":" + JsonString(node + "_spool") + ",\"state_topic\":" +
             line + ",\"value_template\":\"{{ value_json.spool }}\",\"availability_topic\":" + status +
             ",\"state_class\":\"measurement\"" + tail},
        {configTopic(plan, "sensor", "line_dropped"),
         "{\"name\":\"Readings dropped\",\"unique_id\":" + JsonString(node + "_dropped") + ",\"state_topic\":" +
             line + ",\"value_template\":\"{{ value_json.dropped }}\",\"availability_topic\":" + status +
             ",\"state_class\":\"total_increasing\"" + tail},
    };
}

}  // namespace rv::publish

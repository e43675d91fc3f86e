// Home Assistant's discovery configs: one device per address with ids that
// follow the line's name alone, moisture as the measurement, the rest and
// the health as diagnostics, a device for the line; which retained configs
// a line may remove. (Their JSON is parsed, and their templates rendered,
// with Python in tests/mqtt.)

#include "publish/discovery_cleanup.h"
#include "publish/discovery_configs.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The line's name and the topic prefix differ on purpose: ids must show farm/line1 and state
// topics rv7316e/farm/ttyUSB0, so a test notices if one is built from the other.
rv::publish::DiscoveryPlan plan()
{
    rv::publish::DiscoveryPlan discovery;
    discovery.topicPrefix = "rv7316e/farm/ttyUSB0";
    discovery.line = "farm/line1";
    discovery.port = "/dev/ttyUSB0";
    discovery.version = "1.2";
    discovery.intervalMs = 60000;
    return discovery;
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Cuts the id out by position: 13 is the length of the key with its quotes, the colon and the
// opening quote. The payload must contain the key, written without a space after the colon.
std::string uniqueId(const std::string& payload)
{
    const std::size_t at = payload.find("\"unique_id\":\"") + 13;
    return payload.substr(at, payload.find('"', at) - at);
}

// The order of the configs matters here: index 0 is moisture, 1 to 7 are the other readings, and 8
// to 11 are the health entities. In the ids the '/' of farm/line1 appears as _2f, its hex code
// after an underscore.
TEST(DiscoveryConfigs, OneDeviceWithMoistureDiagnosticsAndHealth)
{
    const auto configs = rv::publish::DiscoveryConfigs(plan(), 3);
    ASSERT_EQ(configs.size(), 12U);
    std::set<std::string> uniqueIds;
    for (const auto& config : configs) {
        EXPECT_TRUE(config.topic.starts_with("homeassistant/sensor/rv7316e_farm_2fline1/3_")) << config.topic;
        EXPECT_TRUE(config.topic.ends_with("/config"));
        EXPECT_TRUE(holds(config.payload, R"("identifiers":["rv7316e_farm_2fline1_3"])")) << config.payload;
        EXPECT_TRUE(holds(config.payload, R"x("name":"RV7316E 3 (rv7316e/farm/ttyUSB0)")x"));
        EXPECT_TRUE(holds(config.payload, R"("via_device":"rv7316e_farm_2fline1")"));
        EXPECT_TRUE(holds(config.payload, R"("state_topic":"rv7316e/farm/ttyUSB0/3/state")"));
        // The line's status may stand in a list of availability topics or be the only one, and the
        // two forms use different keys.
        EXPECT_TRUE(holds(config.payload, R"("topic":"rv7316e/farm/ttyUSB0/status")") ||
                    holds(config.payload, R"("availability_topic":"rv7316e/farm/ttyUSB0/status")"));
        EXPECT_TRUE(holds(config.payload, R"("origin":{"name":"rv7316e-cli","sw_version":"1.2","support_url":)"));
        uniqueIds.insert(uniqueId(config.payload));
    }
    EXPECT_EQ(uniqueIds.size(), configs.size());
    EXPECT_TRUE(holds(configs[0].payload, R"("device_class":"moisture","state_class":"measurement","unit_of_measurement":"%")"));
    EXPECT_TRUE(holds(configs[0].payload, R"({"topic":"rv7316e/farm/ttyUSB0/3/availability"})"));
    // Three intervals of the plan's 60000 ms make 180 s.
    EXPECT_TRUE(holds(configs[0].payload, R"("expire_after":180)"));
    EXPECT_FALSE(holds(configs[0].payload, "entity_category"));
    for (std::size_t i = 1; i < configs.size(); ++i)
        EXPECT_TRUE(holds(configs[i].payload, R"("entity_category":"diagnostic")")) << configs[i].topic;
    // Health stays available while its sensor is offline.
    for (std::size_t i = 8; i < configs.size(); ++i)
        EXPECT_FALSE(holds(configs[i].payload, "/3/availability")) << configs[i].topic;
}

TEST(DiscoveryConfigs, TheLineIsADeviceTheSensorsGoVia)
{
    // The line's own entities share the identifier that each sensor names in via_device, which is
    // what ties the sensors to this device.
    const auto line = rv::publish::LineConfigs(plan());
    ASSERT_EQ(line.size(), 3U);
    EXPECT_EQ(line[0].topic, "homeassistant/binary_sensor/rv7316e_farm_2fline1/line_broker/config");
    for (const auto& config : line) {
        EXPECT_TRUE(holds(config.payload, R"("identifiers":["rv7316e_farm_2fline1"])")) << config.payload;
        EXPECT_TRUE(holds(config.payload, R"("model":"RV7316E line")"));
        EXPECT_TRUE(holds(config.payload, R"("hw_version":"/dev/ttyUSB0","sw_version":"1.2")"));
        // The first 14 characters are "homeassistant/", so this compares the discovery prefix and
        // nothing after it.
        EXPECT_TRUE(config.topic.starts_with(rv::publish::LineConfigsFilter("homeassistant", "farm/line1")
                                                 .substr(0, 14)));
    }
}

TEST(DiscoveryConfigs, SameIdsOnEveryCallOtherIdsForAnotherAddress)
{
    EXPECT_EQ(rv::publish::DiscoveryConfigs(plan(), 3)[0].payload, rv::publish::DiscoveryConfigs(plan(), 3)[0].payload);
    EXPECT_NE(rv::publish::DiscoveryConfigs(plan(), 3)[0].topic, rv::publish::DiscoveryConfigs(plan(), 4)[0].topic);
}

struct NamePair {
    const char* fault;
    const char* one;
    const char* other;
};

// Each pair holds two line names that a careless encoding would merge. If '_' were left as it is,
// a/b would become a_2fb, the same as the name spelled that way, and the line named line_1 would
// share its node with address 1 of the line named line.
class LineNames : public testing::TestWithParam<NamePair> {};

// Names that the earlier '_' for every other character made one.
TEST_P(LineNames, TwoNamesNeverShareADevice)
{
    rv::publish::DiscoveryPlan one = plan();
    rv::publish::DiscoveryPlan other = plan();
    one.line = GetParam().one;
    other.line = GetParam().other;
    EXPECT_NE(rv::publish::LineNodeId(one.line), rv::publish::LineNodeId(other.line));
    // Both sets span the two plans, so a failed insert reveals a repeat between the lines as well
    // as one within a single line.
    std::set<std::string> ids;
    std::set<std::string> topics;
    for (const auto& plan : {one, other}) {
        // Each address is the beginning of the next, which would expose ids that run the name and
        // the address together without a clear boundary.
        for (const std::uint8_t address : {std::uint8_t{1}, std::uint8_t{12}, std::uint8_t{123}}) {
            for (const auto& config : rv::publish::DiscoveryConfigs(plan, address)) {
                EXPECT_TRUE(ids.insert(uniqueId(config.payload)).second) << uniqueId(config.payload);
                EXPECT_TRUE(topics.insert(config.topic).second) << config.topic;
            }
        }
        for (const auto& config : rv::publish::LineConfigs(plan)) {
            EXPECT_TRUE(ids.insert(uniqueId(config.payload)).second) << uniqueId(config.payload);
            EXPECT_TRUE(topics.insert(config.topic).second) << config.topic;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LineNames,
    testing::Values(NamePair{"slash_and_underscore", "vm/tty-sim", "vm_tty-sim"},
                    NamePair{"space_and_slash", "farm line", "farm/line"},
                    NamePair{"escape_spelled_out", "a_2fb", "a/b"},
                    NamePair{"escape_then_digits", "a\xc3\xa9", "a_c3_a9"},
                    NamePair{"address_in_the_name", "line_1", "line"},
                    NamePair{"case", "Line", "line"}),
    [](const testing::TestParamInfo<NamePair>& row) { return std::string(row.param.fault); });

// The inputs of the two nested calls and the expiry they must give; the interval and timeout are
// in milliseconds, the result in seconds.
struct ExpireRow {
    const char* name;
    int intervalMs;
    std::size_t addresses;
    int timeoutMs;
    int retries;
    int seconds;
};

class ExpireAfter : public testing::TestWithParam<ExpireRow> {};

TEST_P(ExpireAfter, CoversTheSlowestRound)
{
    const ExpireRow& row = GetParam();
    EXPECT_EQ(rv::publish::ExpireAfterSeconds(
                  row.intervalMs, rv::publish::SlowestRoundMs(row.addresses, row.timeoutMs, row.retries)),
              row.seconds);
}

// The rows fit the largest of 60 s, three intervals, and one interval plus the slowest round,
// where a round is addresses times timeout times one more than the retries. For 24 addresses that
// is 24 x 1 s x 3 = 72 s, plus the 1 s interval: 73. For 250 it is 250 x 10 s x 6 = 15000 s, plus
// 60: 15060. The day-long interval gives 3 x 86400 = 259200.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExpireAfter,
    testing::Values(ExpireRow{"at_least_a_minute", 200, 3, 100, 0, 60},
                    ExpireRow{"three_intervals", 60000, 3, 1000, 2, 180},
                    // 24 addresses, 21 silent: address 1's readings 63 s apart.
                    ExpireRow{"twenty_four_addresses_all_silent_with_retries", 1000, 24, 1000, 2, 73},
                    ExpireRow{"a_day_long_interval", 86400000, 1, 1000, 2, 259200},
                    ExpireRow{"a_round_of_250_slow_addresses", 60000, 250, 10000, 5, 15060}),
    [](const testing::TestParamInfo<ExpireRow>& row) { return std::string(row.param.name); });

struct OwnerRow {
    const char* name;
    std::string topic;
    std::string payload;
    bool owned;
    // Empty for a config of the line itself, which is owned but belongs to no address; refused
    // rows leave it empty too, and it is not compared for them.
    std::optional<std::uint8_t> address;
};

class ConfigOwners : public testing::TestWithParam<OwnerRow> {};

TEST_P(ConfigOwners, OnlyWhatTheLinePublished)
{
    const OwnerRow& row = GetParam();
    const auto owner = rv::publish::LineConfigOwner("homeassistant", "farm/line1", row.topic, row.payload);
    // Fatal, so that the address is compared only when the row and the result agree on ownership.
    ASSERT_EQ(owner.has_value(), row.owned);
    if (owner) {
        EXPECT_EQ(owner->address, row.address);
    }
}

const std::string kNode = "homeassistant/sensor/rv7316e_farm_2fline1/";

// Ownership needs both the topic and the payload to match. The row someone_else_under_the_node has
// a fitting topic but a foreign payload; the refused rows around it carry the line's own payload,
// so their topic alone must rule them out. Address 07 is refused because the line writes it as 7.
// Index 9 is a health entity, which shows that these are recognised as well as readings.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigOwners,
    testing::Values(
        OwnerRow{"own_sensor", rv::publish::DiscoveryConfigs(plan(), 7)[0].topic,
                 rv::publish::DiscoveryConfigs(plan(), 7)[0].payload, true, 7},
        OwnerRow{"own_health", rv::publish::DiscoveryConfigs(plan(), 7)[9].topic,
                 rv::publish::DiscoveryConfigs(plan(), 7)[9].payload, true, 7},
        OwnerRow{"own_line", rv::publish::LineConfigs(plan())[0].topic, rv::publish::LineConfigs(plan())[0].payload,
                 true, std::nullopt},
        OwnerRow{"another_line", "homeassistant/sensor/rv7316e_farm_5fline1/7_moisture/config",
                 rv::publish::DiscoveryConfigs(plan(), 7)[0].payload, false, std::nullopt},
        OwnerRow{"someone_else_under_the_node", kNode + "7_moisture/config", R"({"name":"x"})", false, std::nullopt},
        OwnerRow{"leading_zero", kNode + "07_moisture/config", rv::publish::DiscoveryConfigs(plan(), 7)[0].payload,
                 false, std::nullopt},
        OwnerRow{"not_an_address", kNode + "seven_moisture/config",
                 rv::publish::DiscoveryConfigs(plan(), 7)[0].payload, false, std::nullopt},
        OwnerRow{"deeper_topic", kNode + "7/moisture/config", rv::publish::DiscoveryConfigs(plan(), 7)[0].payload,
                 false, std::nullopt},
        OwnerRow{"other_discovery_prefix", "ha/sensor/rv7316e_farm_2fline1/7_moisture/config",
                 rv::publish::DiscoveryConfigs(plan(), 7)[0].payload, false, std::nullopt}),
    [](const testing::TestParamInfo<OwnerRow>& row) { return std::string(row.param.name); });

struct OldRow {
    const char* name;
    std::string topic;
    std::string payload;
    // How many topics the one retained config must lead to: all eight of its device, or 0 when it
    // is not this prefix's.
    std::size_t topics;
};

class OldScheme : public testing::TestWithParam<OldRow> {};

// Seeing a single retained config of an old device is enough to name the whole device: the
// moisture topic given in the row must yield the list from moisture to da_min. The old node was
// the prefix with '_' for each '/', followed by the address, here 12.
TEST_P(OldScheme, OnlyThePrefixOwnDevices)
{
    const OldRow& row = GetParam();
    const auto topics = rv::publish::OldSchemeTopics("homeassistant", "rv7316e/farm/ttyUSB0", row.topic, row.payload);
    ASSERT_EQ(topics.size(), row.topics);
    if (!topics.empty()) {
        EXPECT_EQ(topics.front(), "homeassistant/sensor/rv7316e_rv7316e_farm_ttyUSB0_12/moisture/config");
        EXPECT_EQ(topics.back(), "homeassistant/sensor/rv7316e_rv7316e_farm_ttyUSB0_12/da_min/config");
    }
}

const std::string kOldPayload = R"({"name":"Moisture","state_topic":"rv7316e/farm/ttyUSB0/12/state"})";

// The topic and the state topic in the payload must both belong to the prefix. In twin_prefix only
// the topic fits, in new_naming only the state topic does, and in other_prefix neither, so each
// gives an empty list.
INSTANTIATE_TEST_SUITE_P(
    Rows, OldScheme,
    testing::Values(
        OldRow{"own", "homeassistant/sensor/rv7316e_rv7316e_farm_ttyUSB0_12/moisture/config", kOldPayload, 8},
        // rv7316e/farm_ttyUSB0 made the same node: its state topic tells.
        OldRow{"twin_prefix", "homeassistant/sensor/rv7316e_rv7316e_farm_ttyUSB0_12/moisture/config",
               R"({"state_topic":"rv7316e/farm_ttyUSB0/12/state"})", 0},
        OldRow{"other_prefix", "homeassistant/sensor/rv7316e_rv7316e_farm_ttyUSB1_12/moisture/config",
               R"({"state_topic":"rv7316e/farm/ttyUSB1/12/state"})", 0},
        OldRow{"new_naming", "homeassistant/sensor/rv7316e_farm_2fline1/12_moisture/config", kOldPayload, 0}),
    [](const testing::TestParamInfo<OldRow>& row) { return std::string(row.param.name); });

}  // namespace

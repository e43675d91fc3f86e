// Home Assistant's discovery configs: one device per address with stable
// ids, moisture as the measurement and the rest as diagnostics. (Their JSON
// is parsed with Python's json in tests/mqtt.)

#include "publish/discovery_configs.h"

#include <gtest/gtest.h>

#include <set>

namespace {

rv::publish::DiscoveryPlan plan()
{
    rv::publish::DiscoveryPlan discovery;
    discovery.topicPrefix = "rv7316e/farm/ttyUSB0";
    discovery.version = "1.2";
    discovery.intervalMs = 60000;
    return discovery;
}

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(DiscoveryConfigs, OneDeviceWithMoistureAndDiagnostics)
{
    const auto configs = rv::publish::DiscoveryConfigs(plan(), 3);
    ASSERT_EQ(configs.size(), 8U);
    std::set<std::string> uniqueIds;
    for (const auto& config : configs) {
        EXPECT_TRUE(config.topic.starts_with("homeassistant/sensor/rv7316e_rv7316e_farm_ttyUSB0_3/")) << config.topic;
        EXPECT_TRUE(config.topic.ends_with("/config"));
        EXPECT_TRUE(holds(config.payload, R"("identifiers":["rv7316e_rv7316e_farm_ttyUSB0_3"])")) << config.payload;
        EXPECT_TRUE(holds(config.payload, R"("model":"RV7316E")"));
        EXPECT_TRUE(holds(config.payload, R"("state_topic":"rv7316e/farm/ttyUSB0/3/state")"));
        EXPECT_TRUE(holds(config.payload, R"({"topic":"rv7316e/farm/ttyUSB0/status"})"));
        EXPECT_TRUE(holds(config.payload, R"({"topic":"rv7316e/farm/ttyUSB0/3/availability"})"));
        EXPECT_TRUE(holds(config.payload, R"("origin":{"name":"rv7316e-cli","sw_version":"1.2"})"));
        EXPECT_TRUE(holds(config.payload, R"("expire_after":180)"));
        const std::size_t at = config.payload.find("\"unique_id\":\"");
        ASSERT_NE(at, std::string::npos);
        uniqueIds.insert(config.payload.substr(at, config.payload.find('"', at + 13) - at));
    }
    EXPECT_EQ(uniqueIds.size(), configs.size());
    EXPECT_TRUE(holds(configs[0].payload, R"("device_class":"moisture","state_class":"measurement","unit_of_measurement":"%")"));
    EXPECT_FALSE(holds(configs[0].payload, "entity_category"));
    for (std::size_t i = 1; i < configs.size(); ++i)
        EXPECT_TRUE(holds(configs[i].payload, R"("entity_category":"diagnostic")")) << configs[i].topic;
}

TEST(DiscoveryConfigs, SameIdsOnEveryCallOtherIdsForAnotherAddress)
{
    EXPECT_EQ(rv::publish::DiscoveryConfigs(plan(), 3)[0].payload, rv::publish::DiscoveryConfigs(plan(), 3)[0].payload);
    EXPECT_NE(rv::publish::DiscoveryConfigs(plan(), 3)[0].topic, rv::publish::DiscoveryConfigs(plan(), 4)[0].topic);
}

TEST(DiscoveryConfigs, ExpireAfterThreeIntervalsAtLeastAMinute)
{
    EXPECT_EQ(rv::publish::ExpireAfterSeconds(200), 60);
    EXPECT_EQ(rv::publish::ExpireAfterSeconds(60000), 180);
    EXPECT_EQ(rv::publish::ExpireAfterSeconds(86400000), 259200);
}

}  // namespace

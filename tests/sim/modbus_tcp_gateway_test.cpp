// The simulator's Modbus TCP gateway: MBAP requests in, MBAP replies out,
// with the sensors' line behind it.

#include "frame_bytes.h"

#include "sim/modbus_tcp_gateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rv::testing::BytesOf;
using rv::testing::TextOf;

// One request and the single reply it must bring, both as hex text. The first two bytes are the
// transaction, and the fifth and sixth count the bytes after them: 6 for these requests, 5 for a
// reply with one register, 3 for an exception.
struct GatewayRow {
    const char* name;  // says what the row guards
    std::vector<rv::sim::SensorSetup> sensors;
    rv::sim::FaultSettings faults;
    const char* request;
    const char* reply;
};

class GatewayReplies : public testing::TestWithParam<GatewayRow> {};

TEST_P(GatewayReplies, AsAGatewayAnswers)
{
    const GatewayRow& row = GetParam();
    // Rows with one sensor go through SharedLine too, so rows differ in their data alone.
    auto session = rv::sim::SensorSession::SharedLine(row.sensors, row.faults);
    rv::sim::ModbusTcpGateway gateway(session);
    // Byte by byte: the stream's segmentation is no boundary.
    std::vector<rv::sim::GatewayAnswer> answers;
    for (const std::uint8_t byte : BytesOf(row.request)) {
        // Answers of all calls are gathered, so a second one to the same request shows in the
        // count below.
        auto some = gateway.receive(std::vector<std::uint8_t>{byte});
        answers.insert(answers.end(), some.begin(), some.end());
    }
    // Has to end the test, as front() on an empty vector is undefined.
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(TextOf(answers.front().wire), row.reply);
}

rv::sim::SensorSetup at(std::uint8_t address)
{
    // All but the address keeps its default, which is where the 0D 80 (3456) in the read replies
    // comes from.
    rv::sim::SensorSetup setup;
    setup.address = address;
    return setup;
}

rv::sim::FaultSettings dropping()
{
    rv::sim::FaultSettings faults;
    faults.dropPercent = 100;
    return faults;
}

rv::sim::FaultSettings corrupting()
{
    // Three extra bytes come first and the reply behind them fails its CRC, so there is nothing
    // the gateway could pass on.
    rv::sim::FaultSettings faults;
    faults.corruptPercent = 100;
    faults.garbageBytes = 3;
    return faults;
}

// Exception 02 is the sensor's own and passes through, while 0B is the gateway's word for no
// usable reply. It names the unit that was asked: FA for the collision, although a good reply to
// FA carries the sensor's own 05.
INSTANTIATE_TEST_SUITE_P(
    Table, GatewayReplies,
    testing::Values(
        GatewayRow{"ReadUnderTheRequestsTransaction", {at(1)}, {}, "12 34 00 00 00 06 01 03 00 00 00 01",
                   "12 34 00 00 00 05 01 03 02 0D 80"},
        GatewayRow{"WriteEchoed", {at(1)}, {}, "00 02 00 00 00 06 01 06 0A 02 FF 85", "00 02 00 00 00 06 01 06 0A 02 FF 85"},
        GatewayRow{"CommonAddressAnsweredByTheSensorsUnit", {at(5)}, {}, "00 03 00 00 00 06 FA 03 00 00 00 01",
                   "00 03 00 00 00 05 05 03 02 0D 80"},
        GatewayRow{"SensorsOwnException", {at(1)}, {}, "00 04 00 00 00 06 01 03 00 20 00 01",
                   "00 04 00 00 00 03 01 83 02"},
        GatewayRow{"NoSensorAtTheUnit", {at(1)}, {}, "00 05 00 00 00 06 09 03 00 00 00 01",
                   "00 05 00 00 00 03 09 83 0B"},
        GatewayRow{"DroppedReply", {at(1)}, dropping(), "00 06 00 00 00 06 01 03 00 00 00 01",
                   "00 06 00 00 00 03 01 83 0B"},
        GatewayRow{"ReplyFailingItsCrcBehindGarbage", {at(1)}, corrupting(), "00 07 00 00 00 06 01 03 00 00 00 01",
                   "00 07 00 00 00 03 01 83 0B"},
        GatewayRow{"CollidingReplies", {at(1), at(2)}, {}, "00 08 00 00 00 06 FA 03 00 00 00 01",
                   "00 08 00 00 00 03 FA 83 0B"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

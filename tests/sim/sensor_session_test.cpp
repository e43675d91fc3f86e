// Drift and the content faults: what a master would see, and what the log
// reports the sensor held for each reply.

#include "frame_bytes.h"

#include "framing/crc16.h"
#include "sim/sensor_session.h"

#include <gtest/gtest.h>

#include <bit>
#include <utility>
#include <cstddef>
#include <vector>

namespace {

using rv::sim::FaultSettings;
using rv::sim::ReplyEvent;
using rv::sim::ReplyFault;
using rv::sim::SensorSession;
using rv::testing::BytesOf;
using rv::testing::TextOf;

const auto kReadAll = BytesOf("01 03 00 00 00 08 44 0C 00");
const auto kReadMoisture = BytesOf("01 03 00 00 00 01 84 0A 00");
// Sent to the common address FA, so it works whatever the sensor's own address is. It writes
// 20000, which differs from the default of 15000.
const auto kWriteScaling = BytesOf("FA 06 0A 00 4E 20 AB E1");

// Sends one request several times and gathers the replies in order. A dropped reply still gives an
// event, with an empty wire, while an ignored request gives none.
std::vector<ReplyEvent> repeat(SensorSession& session, const std::vector<std::uint8_t>& request,
                               std::size_t times)
{
    std::vector<ReplyEvent> events;
    for (std::size_t i = 0; i < times; ++i) {
        auto more = session.receive(request);
        events.insert(events.end(), more.begin(), more.end());
    }
    return events;
}

std::uint16_t moistureIn(const ReplyEvent& event)
{
    // The value follows address, function and byte count, high byte first: 0D 80 gives 3456. The
    // wire must hold at least five bytes with no garbage in front, so this cannot be used on a
    // dropped reply.
    return static_cast<std::uint16_t>(event.wire[3] << 8 | event.wire[4]);
}

TEST(SensorDrift, EachReadMovesMoistureAndReportsWhatItCarried)
{
    SensorSession session({.drift = true});
    const auto events = repeat(session, kReadMoisture, 3);
    ASSERT_EQ(events.size(), 3U);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The step of 7 comes after the reply, so the first read still carries the starting value:
        // 3456, 3463, 3470.
        EXPECT_EQ(moistureIn(events[i]), 3456 + 7 * i);
        // The event reports the value the reply was built from, not the one left after the step.
        EXPECT_EQ(events[i].held[rv::sim::kMoisture], moistureIn(events[i]));
        EXPECT_EQ(events[i].sequence, i + 1);
    }
}

TEST(SensorDrift, WrapsWithinZeroToHundredPercent)
{
    rv::sim::Registers registers = rv::sim::kDefaultRegisters;
    registers[rv::sim::kMoisture] = 9996;
    SensorSession session({.registers = registers, .drift = true});
    const auto events = repeat(session, kReadMoisture, 2);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(moistureIn(events[0]), 9996);
    // 9996 + 7 is 10003. The range 0 to 10000 has 10001 values, so that wraps to 2.
    EXPECT_EQ(moistureIn(events[1]), 2);
}

TEST(SensorDrift, OffByDefault)
{
    SensorSession session;
    const auto events = repeat(session, kReadMoisture, 2);
    ASSERT_EQ(events.size(), 2U);
    // The first read carries the starting value even with drift on, so only the second can show a
    // step.
    EXPECT_EQ(moistureIn(events[1]), 3456);
}

TEST(SensorFaults, CorruptedReplyFailsItsCrcByOneDataBit)
{
    SensorSession session({}, {.corruptPercent = 100});
    // Many replies, because the damaged place may differ from one to the next and a single reply
    // could miss the header and the CRC by luck.
    for (const ReplyEvent& event : repeat(session, kReadAll, 20)) {
        EXPECT_EQ(event.fault, ReplyFault::Corrupted);
        // The loop below reads both by the same index, so their lengths must agree first.
        ASSERT_EQ(event.wire.size(), event.reply.size());
        EXPECT_TRUE(rv::HasValidCrc(event.reply));
        EXPECT_FALSE(rv::HasValidCrc(event.wire));
        int flipped = 0;
        for (std::size_t i = 0; i < event.wire.size(); ++i) {
            // XOR leaves a 1 for each bit that differs, so 80 against 81 adds one.
            flipped += std::popcount(static_cast<unsigned>(event.wire[i] ^ event.reply[i]));
            if (event.wire[i] != event.reply[i]) {
                // For this reply of 21 bytes the damage must lie in bytes 3 to 18. Address,
                // function and byte count stay readable, and only the CRC gives the damage away.
                EXPECT_GE(i, 3U) << "header damaged";
                EXPECT_LT(i, event.wire.size() - 2) << "CRC damaged";
            }
        }
        EXPECT_EQ(flipped, 1);
    }
}

TEST(SensorFaults, DroppedReplyIsSilentButTheWriteTakesEffect)
{
    SensorSession session({}, {.dropPercent = 100});
    const auto events = session.receive(kWriteScaling);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].fault, ReplyFault::Dropped);
    EXPECT_TRUE(events[0].wire.empty());
    // The master hears nothing, yet the value is stored, so silence does not mean that a write
    // failed.
    EXPECT_EQ(session.sensor().registers()[rv::sim::kScaling], 20000);
}

TEST(SensorFaults, ExceptionReplacesReadDataAndHoldsTheDrift)
{
    SensorSession session({.drift = true}, {.exceptionPercent = 100});
    const auto events = repeat(session, kReadAll, 2);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(TextOf(events[0].wire), "01 83 04 40 F3");
    EXPECT_EQ(events[0].fault, ReplyFault::DeviceFailure);
    // Neither failed read carried a value, so the drift has not moved on.
    EXPECT_EQ(session.sensor().registers()[rv::sim::kMoisture], 3456);

    // The exception share applies to reads: even at 100 percent the write is echoed and marked as
    // free of faults.
    const auto write = session.receive(kWriteScaling);
    ASSERT_EQ(write.size(), 1U);
    EXPECT_EQ(write[0].fault, ReplyFault::None);
    EXPECT_EQ(TextOf(write[0].wire), "FA 06 0A 00 4E 20 AB E1");
}

TEST(SensorFaults, GarbageComesBeforeAnIntactReply)
{
    SensorSession session({}, {.garbageBytes = 5});
    const auto events = session.receive(kReadAll);
    ASSERT_EQ(events.size(), 1U);
    // The size is checked first, so that the comparison from the sixth byte on stays within the
    // wire.
    ASSERT_EQ(events[0].wire.size(), 5 + events[0].reply.size());
    EXPECT_TRUE(std::equal(events[0].reply.begin(), events[0].reply.end(),
                           events[0].wire.begin() + 5));
}

TEST(SensorFaults, StopAfterTheFaultyReplies)
{
    SensorSession session({}, {.dropPercent = 100, .faultyReplies = 3});
    const auto events = repeat(session, kReadAll, 5);
    ASSERT_EQ(events.size(), 5U);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Replies 1 to 3 are dropped. From the fourth on the faults are over, although the share
        // is still 100 percent.
        EXPECT_EQ(events[i].faultsApplied, i < 3) << i;
        EXPECT_EQ(events[i].wire.empty(), i < 3) << i;
    }
}

std::vector<bool> droppedPattern(std::uint32_t seed)
{
    // A new session for each call starts the draws again from the seed, which is what makes two
    // patterns comparable.
    SensorSession session({}, {.dropPercent = 30, .seed = seed});
    std::vector<bool> dropped;
    for (const ReplyEvent& event : repeat(session, kReadAll, 1000))
        dropped.push_back(event.fault == ReplyFault::Dropped);
    return dropped;
}

TEST(SensorFaults, ShareFollowsThePercentageAndTheSeedRepeatsIt)
{
    const auto first = droppedPattern(7);
    const auto count = std::count(first.begin(), first.end(), true);
    // About 300 of 1000 are expected, with a standard deviation near 14.5, so the limits lie some
    // four deviations away. The seed is fixed, so the count does not vary between runs.
    EXPECT_GT(count, 240);
    EXPECT_LT(count, 360);
    EXPECT_EQ(droppedPattern(7), first);
    EXPECT_NE(droppedPattern(8), first);
}

TEST(SensorFaults, IgnoredRequestsDrawNoReply)
{
    // Garbage goes out only along with a reply: another station's request and a broadcast write
    // leave the line silent.
    SensorSession session({}, {.corruptPercent = 100, .garbageBytes = 3});
    EXPECT_TRUE(session.receive(BytesOf("02 03 00 00 00 08 44 3F 00")).empty());
    EXPECT_TRUE(session.receive(BytesOf("00 06 0A 00 4E 20 BF BB")).empty());
}

}  // namespace

// Several sensors on one line: each answers its own address, all of them
// the common address, where their replies collide.
std::vector<rv::sim::SensorSetup> threeSensors()
{
    std::vector<rv::sim::SensorSetup> sensors;
    for (const std::uint8_t address : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
        rv::sim::SensorSetup setup{.address = address};
        // Moisture is 3456, 3556 and 3656, so the value in a reply tells which sensor sent it.
        setup.registers[rv::sim::kMoisture] = static_cast<std::uint16_t>(3456 + 100 * (address - 1));
        sensors.push_back(setup);
    }
    return sensors;
}

TEST(SharedLine, EachSensorAnswersOnlyItsOwnAddress)
{
    auto session = SensorSession::SharedLine(threeSensors());
    for (const auto& [request, station] : {std::pair{"02 03 00 00 00 01 84 39", 2}, std::pair{"03 03 00 00 00 01 85 E8", 3}}) {
        const auto events = session.receive(BytesOf(request));
        ASSERT_EQ(events.size(), 1U) << request;
        EXPECT_EQ(events[0].station, station);
        EXPECT_EQ(events[0].answering, 1U);
        EXPECT_TRUE(rv::HasValidCrc(events[0].wire));
        EXPECT_EQ(moistureIn(events[0]), 3456 + 100 * (station - 1));
    }
    EXPECT_TRUE(session.receive(BytesOf("04 03 00 00 00 01 84 5F")).empty());
}

TEST(SharedLine, RepliesToTheCommonAddressCollide)
{
    auto session = SensorSession::SharedLine(threeSensors());
    const auto events = session.receive(BytesOf("FA 03 00 00 00 01 91 81"));
    // Three sensors answer, but the line carries one merged reply, as long as a single one, and so
    // there is one event.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].answering, 3U);
    ASSERT_EQ(events[0].wire.size(), 7U);
    // The station bytes 01, 02 and 03 meet as 00: no valid frame is left.
    EXPECT_EQ(events[0].wire[0], 0x00);
    EXPECT_FALSE(rv::HasValidCrc(events[0].wire));
}

TEST(SharedLine, WriteToTheCommonAddressReachesEverySensor)
{
    auto session = SensorSession::SharedLine(threeSensors());
    session.receive(kWriteScaling);
    // The collision spoils only the echoes; each sensor has carried out the write by then.
    for (const auto& sensor : session.sensors())
        EXPECT_EQ(sensor.registers()[rv::sim::kScaling], 20000);
}

TEST(SensorModel, IgnoringWritesEchoesThemAndKeepsEverything)
{
    SensorSession session({.ignoreWrites = true}, {});
    const auto write = session.receive(kWriteScaling);
    ASSERT_EQ(write.size(), 1U);
    // The echo is the same as for a write that was stored, so a master can tell the difference
    // only by reading back.
    EXPECT_EQ(TextOf(write[0].wire), "FA 06 0A 00 4E 20 AB E1");
    EXPECT_EQ(session.sensor().registers()[rv::sim::kScaling], 15000);
    // Address 5 is in range and would be taken otherwise, so the address stays at 1 because writes
    // are ignored.
    session.receive(BytesOf("01 06 0A 08 00 05 CB D3"));
    EXPECT_EQ(session.sensor().address(), 1);
}

// When reply bytes go onto the line: at once on a bare pseudo-terminal, as
// a 9600 baud line would carry them with --wire-pace, and delayed or split
// by the timing faults.

#include "sim/line_timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::sim::Clock;
using rv::sim::kCharacterTime;
using rv::sim::LineTimeline;
using rv::sim::Pacing;

const Clock::time_point kStart{std::chrono::seconds(100)};
const std::vector<std::uint8_t> kReply(21, 0x55);  // a full read of 8 registers

TEST(LineTiming, UnpacedReplyLeavesAtOnceInOneWrite)
{
    LineTimeline line({});
    line.received(9, kStart);
    const auto chunks = line.schedule(kReply, kStart, true);
    ASSERT_EQ(chunks.size(), 1U);
    EXPECT_EQ(chunks[0].due, kStart);
    EXPECT_EQ(chunks[0].bytes, kReply);
}

TEST(LineTiming, WirePaceWaitsForRequestAndSilenceThenSendsByteByByte)
{
    LineTimeline line({.wirePace = true});
    line.received(9, kStart);
    const auto chunks = line.schedule(kReply, kStart, true);
    ASSERT_EQ(chunks.size(), kReply.size());
    // 9 request characters and 3.5 of silence; the first reply byte is
    // complete one character later.
    const auto firstReplyByte = kStart + kCharacterTime * 9 + kCharacterTime * 7 / 2 + kCharacterTime;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].bytes.size(), 1U);
        EXPECT_EQ(chunks[i].due, firstReplyByte + kCharacterTime * static_cast<long>(i)) << i;
    }
    // The whole exchange of a full read: 9 + 3.5 + 21 characters, 34.9 ms.
    EXPECT_GT(chunks.back().due - kStart, 34.8ms);
    EXPECT_LT(chunks.back().due - kStart, 35.0ms);
}

TEST(LineTiming, SplitGapSpacesSingleBytes)
{
    LineTimeline line({.splitGap = 5ms});
    const auto chunks = line.schedule(std::vector<std::uint8_t>{1, 2, 3}, kStart, true);
    ASSERT_EQ(chunks.size(), 3U);
    EXPECT_EQ(chunks[0].due, kStart);
    EXPECT_EQ(chunks[2].due, kStart + 10ms);
    EXPECT_EQ(chunks[2].bytes, std::vector<std::uint8_t>{3});
}

TEST(LineTiming, LateReplyStillLeavesInOrder)
{
    LineTimeline line({.late = 70ms});
    const auto first = line.schedule(kReply, kStart, true);
    // The next request came 50 ms later; its reply waits behind the first.
    const auto second = line.schedule(kReply, kStart + 50ms, true);
    ASSERT_EQ(first.size(), 1U);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(first[0].due, kStart + 70ms);
    EXPECT_EQ(second[0].due, kStart + 120ms);
}

TEST(LineTiming, TimingFaultsSpareRepliesOutsideTheFaultyWindow)
{
    LineTimeline line({.splitGap = 5ms, .late = 70ms});
    const auto chunks = line.schedule(kReply, kStart, false);
    ASSERT_EQ(chunks.size(), 1U);
    EXPECT_EQ(chunks[0].due, kStart);
}

TEST(LineTiming, DroppedReplyOccupiesNothing)
{
    LineTimeline line({.wirePace = true});
    EXPECT_TRUE(line.schedule({}, kStart, true).empty());
}

}  // namespace

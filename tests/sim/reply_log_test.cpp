/*
 * Replies and the times they were sent are written as single lines of key=value fields and read
 * back. Exact strings pin the written form, and a parsed line written again must come out the
 * same, which checks the fields without comparing structures. Both sorts of line begin with the
 * same key, so each parser also has to refuse the other's lines.
 */
#include "sim/reply_log.h"

#include <gtest/gtest.h>

namespace {

using rv::sim::ReplyEvent;

TEST(ReplyLog, LineCarriesEveryFieldAndReadsBack)
{
    // The wire differs from the answer by a leading AA and by 80 turned into 81, so mixing up the
    // two would show. The held 0xFF85 is printed unsigned, as 65413.
    const ReplyEvent event{12,
                           rv::sim::ReplyKind::Read,
                           rv::sim::ReplyFault::Corrupted,
                           true,
                           5,
                           {3456, 100, 15000, 0xFF85, 10000, 0, 4000, 750},
                           {0x05, 0x03, 0x00, 0x00, 0x00, 0x01, 0x85, 0x8E},
                           {0x05, 0x03, 0x02, 0x0D, 0x80, 0x4C, 0xB4},
                           {0xAA, 0x05, 0x03, 0x02, 0x0D, 0x81, 0x4C, 0xB4}};
    const std::string line = rv::sim::FormatReplyLog(event);
    EXPECT_EQ(line,
              "reply=12 kind=read fault=corrupt faulty=1 station=5 "
              "held=3456,100,15000,65413,10000,0,4000,750 request=050300000001858E "
              "answer=0503020D804CB4 wire=AA0503020D814CB4 answering=1");

    const auto parsed = rv::sim::ParseReplyLog(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(rv::sim::FormatReplyLog(*parsed), line);

    ReplyEvent collided = event;
    // A line without this field also reads as 1, so only another value proves that the field is
    // parsed.
    collided.answering = 3;
    const auto parsedCollision = rv::sim::ParseReplyLog(rv::sim::FormatReplyLog(collided));
    ASSERT_TRUE(parsedCollision);
    EXPECT_EQ(parsedCollision->answering, 3U);
}

TEST(ReplyLog, DroppedReplyHasAnEmptyWire)
{
    // Nothing after "wire=" means no bytes and is accepted, unlike the lone hex digit refused in
    // the next test.
    const auto parsed = rv::sim::ParseReplyLog(
        "reply=1 kind=echo fault=drop faulty=1 station=1 held=1,2,3,4,5,6,7,8 "
        "request=FA060A004E20ABE1 answer=FA060A004E20ABE1 wire=");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->fault, rv::sim::ReplyFault::Dropped);
    EXPECT_TRUE(parsed->wire.empty());
    EXPECT_EQ(parsed->held[7], 8);
    // A line from before lines had several sensors: one answered.
    EXPECT_EQ(parsed->answering, 1U);
}

TEST(ReplyLog, RejectsLinesThatAreNotReplies)
{
    // Checked first, because the bad lines, apart from the empty one, are this line with one
    // change. If it were refused itself, their refusals would prove nothing.
    const std::string good =
        "reply=1 kind=read fault=none faulty=0 station=1 held=1,2,3,4,5,6,7,8 request=01 "
        "answer=02 wire=03";
    ASSERT_TRUE(rv::sim::ParseReplyLog(good));
    // The held list must have exactly eight values, a station must fit one byte, and a field may
    // be neither left out nor given twice.
    for (const char* bad : {
             "",
             "reply=1 kind=read fault=none faulty=0 station=1 held=1,2,3,4,5,6,7 request=01 answer=02 wire=03",
             "reply=1 kind=read fault=none faulty=0 station=1 held=1,2,3,4,5,6,7,8,9 request=01 answer=02 wire=03",
             "reply=1 kind=read fault=none faulty=0 station=1 held=1,2,3,4,5,6,7,8 request=0 answer=02 wire=03",
             "reply=1 kind=poke fault=none faulty=0 station=1 held=1,2,3,4,5,6,7,8 request=01 answer=02 wire=03",
             "reply=1 kind=read fault=none faulty=0 station=256 held=1,2,3,4,5,6,7,8 request=01 answer=02 wire=03",
             "reply=1 kind=read fault=none station=1 held=1,2,3,4,5,6,7,8 request=01 answer=02 wire=03",
             "reply=1 kind=read fault=none faulty=0 station=1 held=1,2,3,4,5,6,7,8 request=01 answer=02 wire=03 wire=04",
         })
        EXPECT_FALSE(rv::sim::ParseReplyLog(bad)) << bad;
}

TEST(ReplyLog, SentLineIsNotTakenForAReply)
{
    // The count of nanoseconds does not fit 32 bits, so a narrower integer anywhere on the way
    // fails here.
    const std::string line = rv::sim::FormatSentLog({7, std::chrono::nanoseconds(81234567890)});
    EXPECT_EQ(line, "reply=7 sent_ns=81234567890");
    const auto sent = rv::sim::ParseSentLog(line);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->sequence, 7U);
    EXPECT_EQ(sent->at.count(), 81234567890);

    // With each parser refusing the other's line, a reader can offer a line to both in either
    // order.
    EXPECT_FALSE(rv::sim::ParseReplyLog(line));
    EXPECT_FALSE(rv::sim::ParseSentLog(
        "reply=1 kind=read fault=none faulty=0 station=1 held=1,2,3,4,5,6,7,8 request=01 "
        "answer=02 wire=03"));
    // The time must be there, be a number to its last character, and end the line.
    for (const char* bad : {"reply=7", "reply=7 sent_ns=", "reply=7 sent_ns=12x", "reply=7 sent_ns=1 x=2"})
        EXPECT_FALSE(rv::sim::ParseSentLog(bad)) << bad;
}

}  // namespace

/*
 * Drives a translator that turns serial Modbus RTU requests into Modbus TCP frames and the
 * gateway's answers back into RTU bytes. A request drops its CRC and gains a six-byte header with
 * a running transaction number; a reply loses that header and gets a fresh CRC. The number and the
 * awaited request persist between calls, so each test starts with its own translator, and the
 * reply tests make a request first to have a transaction to match. Both tables run twice, once for
 * returned vectors and once for buffers the caller keeps.
 */
#include "framing/mbap_translator.h"

#include "frame_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Frames are written as they travel: "01 03 00 ...". The RTU frames' CRCs
// come from an independent CRC-16/MODBUS calculation.
using rv::testing::BytesOf;
using rv::testing::TextOf;

struct RequestRow {
    const char* name;  // says what the row guards
    const char* rtu;   // as the window or the master writes it
    const char* mbap;  // what goes to the gateway; empty: nothing
};

class MbapRequests : public testing::TestWithParam<RequestRow> {};

TEST_P(MbapRequests, BecomeTheFirstTransaction)
{
    rv::MbapTranslator translator;
    // A fresh translator numbers its first request 1, hence the 00 01 that opens the non-empty
    // rows.
    const auto mbap = translator.request(BytesOf(GetParam().rtu));
    EXPECT_EQ(mbap ? TextOf(*mbap) : std::string(), GetParam().mbap);
}

// The network port's path: a buffer kept from request to request, which
// still holds a longer frame from before.
TEST_P(MbapRequests, FillAKeptBufferInPlaceOfWhatItHeld)
{
    rv::MbapTranslator translator;
    // Twenty bytes exceed the longest frame in the table, 6 + 9 = 15, so bytes left behind would
    // show up in the text.
    std::vector<std::uint8_t> mbap(20, 0xEE);
    const bool sent = translator.request(BytesOf(GetParam().rtu), mbap);
    // On refusal only the return value is checked; what the buffer then holds is left open.
    EXPECT_EQ(sent ? TextOf(mbap) : std::string(), GetParam().mbap);
}

// The length field counts the bytes after it: a read leaves 01 03 00 00 00 08, so 6, while the
// multiple write has 7 bytes plus the 2 its byte count announces, so 9.
INSTANTIATE_TEST_SUITE_P(
    Table, MbapRequests,
    testing::Values(
        RequestRow{"ReadLosesItsFillerAndCrc", "01 03 00 00 00 08 44 0C 00",
                   "00 01 00 00 00 06 01 03 00 00 00 08"},
        RequestRow{"StandardReadWithoutFiller", "01 03 00 00 00 08 44 0C", "00 01 00 00 00 06 01 03 00 00 00 08"},
        RequestRow{"SettingWriteToTheCommonAddress", "FA 06 0A 00 3A 98 8C 93",
                   "00 01 00 00 00 06 FA 06 0A 00 3A 98"},
        RequestRow{"MultipleWriteByItsByteCount", "01 10 0A 00 00 01 02 00 05 CC 53",
                   "00 01 00 00 00 09 01 10 0A 00 00 01 02 00 05"},
        RequestRow{"BadCrcSendsNothing", "01 03 00 00 00 08 0C 44 00", ""},
        RequestRow{"ShortFrameSendsNothing", "01 03 00 00 00 08 44", ""},
        RequestRow{"NothingSendsNothing", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

struct ReplyRow {
    const char* name;
    const char* request;                // RTU, written once
    std::vector<const char*> segments;  // as the socket delivers them
    const char* rtu;                    // what the reader gets, all segments in
    // Complete replies dropped for a wrong transaction or unit; a broken header does not add to
    // it.
    std::size_t mismatched;
};

class MbapReplies : public testing::TestWithParam<ReplyRow> {};

TEST_P(MbapReplies, ComeBackAsTheSensorsRtuBytes)
{
    const ReplyRow& row = GetParam();
    rv::MbapTranslator translator;
    ASSERT_TRUE(translator.request(BytesOf(row.request)));
    std::vector<std::uint8_t> rtu;
    for (const char* segment : row.segments) {
        const auto out = translator.replies(BytesOf(segment));
        // A segment that completes no reply adds nothing, so a byte-by-byte split must come to the
        // same bytes as one whole delivery.
        rtu.insert(rtu.end(), out.begin(), out.end());
    }
    EXPECT_EQ(TextOf(rtu), row.rtu);
    EXPECT_EQ(translator.mismatched(), row.mismatched);
}

// The network port's path: each reply appended to bytes not yet read, its
// CRC over its own frame only.
TEST_P(MbapReplies, AppendToBytesNotYetRead)
{
    const ReplyRow& row = GetParam();
    rv::MbapTranslator translator;
    std::vector<std::uint8_t> mbap;
    ASSERT_TRUE(translator.request(BytesOf(row.request), mbap));
    // Looks like the start of a frame; a CRC run over the whole buffer would differ from the
    // row's.
    std::vector<std::uint8_t> rtu = BytesOf("01 03 02");
    for (const char* segment : row.segments)
        translator.replies(BytesOf(segment), rtu);
    // The joining space is added only when the row expects bytes; a dropped reply must leave the
    // three earlier bytes as they were.
    EXPECT_EQ(TextOf(rtu), std::string("01 03 02") + (*row.rtu ? " " : "") + row.rtu);
    EXPECT_EQ(translator.mismatched(), row.mismatched);
}

constexpr const char* kRead = "01 03 00 00 00 01 84 0A";
// Transaction 1, protocol 0, then length 5: unit, function, byte count and two data bytes.
constexpr const char* kReply = "00 01 00 00 00 05 01 03 02 00 64";

// A unit other than the one asked is dropped (07 for 01), but a request to FA accepts unit 05, and
// the RTU bytes keep that 05.
INSTANTIATE_TEST_SUITE_P(
    Table, MbapReplies,
    testing::Values(
        ReplyRow{"WholeReply", kRead, {kReply}, "01 03 02 00 64 B9 AF", 0},
        ReplyRow{"SplitByteByByte", kRead,
                 {"00", "01", "00", "00", "00", "05", "01", "03", "02", "00", "64"}, "01 03 02 00 64 B9 AF", 0},
        ReplyRow{"SplitInTheHeader", kRead, {"00 01 00", "00 00 05 01 03 02 00 64"}, "01 03 02 00 64 B9 AF", 0},
        ReplyRow{"GatewayExceptionGetsItsCrc", kRead, {"00 01 00 00 00 03 01 83 0B"}, "01 83 0B 00 F7", 0},
        ReplyRow{"WrongTransactionDropped", kRead, {"00 02 00 00 00 05 01 03 02 00 64"}, "", 1},
        ReplyRow{"WrongUnitDropped", kRead, {"00 01 00 00 00 05 07 03 02 00 64"}, "", 1},
        ReplyRow{"StaleReplyBeforeTheAwaitedOne", kRead,
                 {"00 00 00 00 00 05 01 03 02 00 65", kReply}, "01 03 02 00 64 B9 AF", 1},
        ReplyRow{"CommonAddressTakesTheSensorsOwnUnit", "FA 03 00 00 00 01 91 81",
                 {"00 01 00 00 00 05 05 03 02 00 64"}, "05 03 02 00 64 48 6F", 0},
        ReplyRow{"OtherProtocolPutsTheStreamOutOfStep", kRead, {"00 01 00 01 00 05 01 03 02 00 64"}, "", 0},
        ReplyRow{"ImpossibleLengthPutsTheStreamOutOfStep", kRead, {"00 01 00 00 01 00 01 03"}, "", 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MbapTranslator, CountsTransactionsAndAwaitsOnlyTheLast)
{
    rv::MbapTranslator translator;
    ASSERT_TRUE(translator.request(BytesOf(kRead)));
    const auto second = translator.request(BytesOf("07 03 00 00 00 01 84 6C"));
    ASSERT_TRUE(second);
    EXPECT_EQ(TextOf(*second), "00 02 00 00 00 06 07 03 00 00 00 01");
    // The first request's reply comes late: it answers nothing now.
    EXPECT_TRUE(translator.replies(BytesOf(kReply)).empty());
    // Dropping the late reply must not cancel the wait for transaction 2.
    EXPECT_EQ(TextOf(translator.replies(BytesOf("00 02 00 00 00 05 07 03 02 00 64"))), "07 03 02 00 64 31 AF");
}

TEST(MbapTranslator, TransactionIdWrapsAfter65535)
{
    rv::MbapTranslator translator;
    std::optional<std::vector<std::uint8_t>> last;
    // Numbers start at 1, so call 65535 sends FF FF and call 65536 wraps to 00 00.
    for (int i = 0; i < 65536; ++i)
        last = translator.request(BytesOf(kRead));
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)[0], 0x00);
    EXPECT_EQ((*last)[1], 0x00);
}

TEST(MbapTranslator, OutOfStepStreamRecoversAtTheNextReply)
{
    rv::MbapTranslator translator;
    ASSERT_TRUE(translator.request(BytesOf(kRead)));
    // Protocol 7 instead of 0 makes the header unusable: bytes are skipped, yet request 1 stays
    // awaited, so the good reply that follows is still translated.
    EXPECT_TRUE(translator.replies(BytesOf("00 01 00 07 00 05 01 03 02 00 64")).empty());
    EXPECT_GT(translator.skipped(), 0u);
    EXPECT_EQ(TextOf(translator.replies(BytesOf(kReply))), "01 03 02 00 64 B9 AF");
}

}  // namespace

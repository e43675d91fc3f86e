// A read and the reply it awaits, made together: whole frames in wire order
// (CRCs from an independent CRC-16/MODBUS), and the counts a read refuses.

#include "reply/read_request.h"

#include "framing/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace {

using rv::ReadForm;

struct ReadRow {
    const char* name;
    std::uint8_t station;
    std::uint16_t start;
    int count;
    std::uint8_t function;
    ReadForm form;
    // The request text, or nothing for a refused read.
    std::optional<std::string> frame;
    // The reply's byte count and whole length.
    std::uint8_t byteCount = 0;
    std::size_t replyLength = 0;
};

// Found by argument-dependent lookup, so it must stay in the row's own namespace; without it gtest
// prints a failing row as raw bytes.
void PrintTo(const ReadRow& row, std::ostream* out)
{
    *out << row.name;
}

class ReadRequests : public testing::TestWithParam<ReadRow> {};

TEST_P(ReadRequests, FrameAndAwaitedReplyTogether)
{
    const ReadRow& row = GetParam();
    const auto read = rv::MakeReadRequest(row.station, row.start, row.count, row.function, row.form);
    if (!row.frame) {
        // The message is evaluated only when the expectation fails, that is when read holds a
        // request, so the dereference never meets an empty one.
        EXPECT_FALSE(read) << rv::RequestText(read->frame.bytes());
        return;
    }
    // Has to stop the test here, because each check below dereferences read.
    ASSERT_TRUE(read);
    EXPECT_EQ(rv::RequestText(read->frame.bytes()), *row.frame);
    EXPECT_EQ(read->reply.function(), row.function);
    // Two bytes for each register, 125 giving 250. The whole reply adds five more, for station,
    // function, the count itself and two CRC bytes, hence 255.
    EXPECT_EQ(read->reply.header[1], row.byteCount);
    EXPECT_EQ(read->reply.length, row.replyLength);
    // A read sent to the common address can be answered under another address, so the awaited
    // reply then names no station.
    EXPECT_EQ(read->reply.station, row.station == rv::kCommonAddress ? std::nullopt
                                                                       : std::optional<std::uint8_t>(row.station));
}

// The window form ends in a zero byte after the CRC and lets a count of 0 through, which the
// standard form refuses. A count of 128 would need 256 data bytes, which is 0 in one byte. A
// window start of 256 is refused because it exceeds 255.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadRequests,
    testing::Values(
        ReadRow{"EightRegistersAsTheCliReads", 1, 0, 8, 3, ReadForm::Standard, "01 03 00 00 00 08 44 0C ", 16, 21},
        ReadRow{"WindowKeepsItsTrailingZero", 1, 0, 8, 3, ReadForm::Window, "01 03 00 00 00 08 44 0C 00 ", 16, 21},
        ReadRow{"MostRegistersOneReplyCarries", 1, 0, 125, 3, ReadForm::Standard, "01 03 00 00 00 7D 85 EB ", 250,
                255},
        ReadRow{"InputRegistersFromAWordStart", 2, 0x0102, 1, 4, ReadForm::Standard, "02 04 01 02 00 01 91 C5 ", 2, 7},
        ReadRow{"CommonAddressAwaitsAnyStation", 0xFA, 5, 2, 3, ReadForm::Standard, "FA 03 00 05 00 02 C1 81 ", 4, 9},
        ReadRow{"WindowSendsCountZeroAsTyped", 1, 0, 0, 3, ReadForm::Window, "01 03 00 00 00 00 45 CA 00 ", 0, 5},
        ReadRow{"CountZeroRefused", 1, 0, 0, 3, ReadForm::Standard, std::nullopt},
        ReadRow{"NegativeCountRefused", 1, 0, -1, 3, ReadForm::Standard, std::nullopt},
        // 2 x 126 no longer fits the reply's byte count.
        ReadRow{"Count126Refused", 1, 0, 126, 3, ReadForm::Standard, std::nullopt},
        ReadRow{"Count126RefusedInTheWindowToo", 1, 0, 126, 3, ReadForm::Window, std::nullopt},
        ReadRow{"Count128WouldWrapTheByteCount", 1, 0, 128, 3, ReadForm::Standard, std::nullopt},
        ReadRow{"WindowStartBeyondItsByte", 1, 256, 1, 3, ReadForm::Window, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// The code is printed as two capital hex digits, and one without a known name still gives a text.
TEST(ExceptionText, NamesTheCodeAsTheProgramsSayIt)
{
    EXPECT_EQ(rv::ExceptionText(4), "exception 04, server device failure");
    EXPECT_EQ(rv::ExceptionText(0x0B), "exception 0B, gateway target device failed to respond");
    EXPECT_EQ(rv::ExceptionText(0x7F), "exception 7F, unknown exception");
}

}  // namespace

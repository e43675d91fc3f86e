/*
 * Feeds typed text to the request checks and compares what comes back: a refusal, or a frame ready
 * to send. The read, setting and address tables each call one check and hand its result to
 * expectOutcome, which compares either the refusal or the first six frame bytes and the threshold.
 * One further test compares a complete frame with its CRC, and the poll interval and the message
 * texts are compared directly. Rows whose input has several faults fix the order of the checks,
 * because the first fault found decides the message. The tests share no state and can run in any
 * order.
 */
#include "console/command_validation.h"

#include "framing/hex_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <utility>

namespace {

using rv::Refusal;

struct Header {
    // Station, function, then two big-endian words: start and length for a read, register and
    // value for a write.
    std::array<std::uint8_t, 6> bytes;
    // Length in bytes of the normal reply. A read needs 5 bytes around its data, so 8 words give 5
    // + 2 x 8 = 21 and 0 words give 5; a write is answered by an 8-byte echo.
    int threshold;
};

// A row expects either a refusal or the header bytes of the request (the CRC
// and filler are the builders' business and tested with them).
using Expected = std::variant<Header, Refusal>;

// The two overloads let expectOutcome treat a bare frame and a read request alike. Both return a
// reference into their argument, so the outcome must outlive its use.
const rv::RequestFrame& frameOf(const rv::RequestFrame& frame)
{
    return frame;
}

const rv::RequestFrame& frameOf(const rv::ReadRequest& read)
{
    return read.frame;
}

// Request is deduced from the outcome's type, so one helper serves reads and writes. A failed
// ASSERT returns from this helper alone, not from the test; a caller that adds steps after the
// call must check for that itself.
template <typename Request>
void expectOutcome(const std::variant<Request, Refusal>& outcome, const Expected& expected)
{
    if (const auto* refusal = std::get_if<Refusal>(&expected)) {
        // Must come before the std::get below, which throws when the outcome holds a request. The
        // message's own std::get is evaluated only on failure, when the outcome does hold one.
        ASSERT_TRUE(std::holds_alternative<Refusal>(outcome))
            << "sent " << rv::RequestText(frameOf(std::get<Request>(outcome)).bytes());
        EXPECT_EQ(std::get<Refusal>(outcome), *refusal) << rv::RefusalText(std::get<Refusal>(outcome));
        return;
    }
    ASSERT_TRUE(std::holds_alternative<Request>(outcome)) << rv::RefusalText(std::get<Refusal>(outcome));
    const rv::RequestFrame& frame = frameOf(std::get<Request>(outcome));
    const Header& header = std::get<Header>(expected);
    // Compared as hex text so that a failure prints readable bytes. first(6) requires a frame of
    // at least six bytes.
    EXPECT_EQ(rv::RequestText(frame.bytes().first(6)), rv::RequestText(header.bytes));
    EXPECT_EQ(frame.threshold, header.threshold);
}

// The texts stand in the order of CheckSingleRead's parameters. All four are string_views, so
// swapping two would still compile.
struct ReadRow {
    const char* name;
    std::string_view station, function, start, length;
    Expected expected;
};

class SingleReadCheck : public ::testing::TestWithParam<ReadRow> {};

TEST_P(SingleReadCheck, RefusesOrBuilds)
{
    const ReadRow& row = GetParam();
    expectOutcome(rv::CheckSingleRead(row.station, row.function, row.start, row.length), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SingleReadCheck,
    ::testing::Values(
        ReadRow{"defaults", "1", "3", "0", "8", Header{{1, 3, 0, 0, 0, 8}, 21}},
        ReadRow{"blanks around numbers", " 1 ", "3 ", " 0", "8", Header{{1, 3, 0, 0, 0, 8}, 21}},
        ReadRow{"length 8.7 sends its whole part", "1", "3", "0", "8.7", Header{{1, 3, 0, 0, 0, 8}, 21}},
        ReadRow{"length 0 passes with threshold 5", "1", "3", "0", "0", Header{{1, 3, 0, 0, 0, 0}, 5}},
        ReadRow{"function 3.5 rounds to even 4", "1", "3.5", "0", "8", Header{{1, 4, 0, 0, 0, 8}, 21}},
        ReadRow{"function 2.5 rounds to even 2", "1", "2.5", "0", "8", Header{{1, 2, 0, 0, 0, 8}, 21}},
        ReadRow{"station and start use their whole part", "255.9", "3", "2.7", "1",
                Header{{255, 3, 0, 2, 0, 1}, 7}},
        ReadRow{"exponent notation", "1e0", "3", "0", "8e0", Header{{1, 3, 0, 0, 0, 8}, 21}},
        ReadRow{"station not a number", "a", "3", "0", "8", Refusal::StationFormat},
        ReadRow{"function not a number", "1", "", "0", "8", Refusal::FunctionFormat},
        ReadRow{"length not a number", "1", "3", "0", "八", Refusal::LengthFormat},
        ReadRow{"start in hex", "1", "3", "0x10", "8", Refusal::StartFormat},
        ReadRow{"station is checked first", "a", "b", "c", "d", Refusal::StationFormat},
        ReadRow{"length is checked before start", "1", "3", "c", "d", Refusal::LengthFormat},
        ReadRow{"format before length range", "1", "3", "c", "9", Refusal::StartFormat},
        ReadRow{"length 9", "1", "3", "0", "9", Refusal::LengthRange},
        ReadRow{"length range before station range", "300", "3", "0", "9", Refusal::LengthRange},
        ReadRow{"station 300 is not a broadcast", "300", "3", "0", "8", Refusal::StationFormat},
        ReadRow{"station -1", "-1", "3", "0", "8", Refusal::StationFormat},
        ReadRow{"station -0.5 has whole part -1", "-0.5", "3", "0", "8", Refusal::StationFormat},
        ReadRow{"function 255.5 rounds to 256", "1", "255.5", "0", "8", Refusal::FunctionFormat},
        ReadRow{"function 255.4 fits", "1", "255.4", "0", "8", Header{{1, 255, 0, 0, 0, 8}, 21}},
        ReadRow{"function -0.5 rounds to 0", "1", "-0.5", "0", "8", Header{{1, 0, 0, 0, 0, 8}, 21}},
        ReadRow{"function -1", "1", "-1", "0", "8", Refusal::FunctionFormat},
        ReadRow{"start 256", "1", "3", "256", "8", Refusal::StartFormat},
        ReadRow{"negative length", "1", "3", "0", "-1", Refusal::LengthRange},
        ReadRow{"length -0.5 has whole part -1", "1", "3", "0", "-0.5", Refusal::LengthRange}));

// The index picks the register, 0x0A00 + 2 x index, and with it the factor applied to the typed
// value.
struct SettingRow {
    const char* name;
    int index;
    std::string_view value;
    Expected expected;
};

class SettingWriteCheck : public ::testing::TestWithParam<SettingRow> {};

TEST_P(SettingWriteCheck, RefusesOrBuilds)
{
    const SettingRow& row = GetParam();
    expectOutcome(rv::CheckSettingWrite(row.index, row.value), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingWriteCheck,
    ::testing::Values(
        SettingRow{"scaling 1.5", 0, "1.5", Header{{0xFA, 6, 0x0A, 0x00, 0x3A, 0x98}, 8}},
        SettingRow{"scaling 0.2", 0, "0.2", Header{{0xFA, 6, 0x0A, 0x00, 0x07, 0xD0}, 8}},
        SettingRow{"offset -1.23 wraps", 1, "-1.23", Header{{0xFA, 6, 0x0A, 0x02, 0xFF, 0x85}, 8}},
        SettingRow{"offset -10", 1, "-10", Header{{0xFA, 6, 0x0A, 0x02, 0xFC, 0x18}, 8}},
        SettingRow{"display maximum 100", 2, "100", Header{{0xFA, 6, 0x0A, 0x04, 0x27, 0x10}, 8}},
        SettingRow{"display minimum 0", 3, "0", Header{{0xFA, 6, 0x0A, 0x06, 0x00, 0x00}, 8}},
        SettingRow{"index 4 writes 0x0A08", 4, "4000", Header{{0xFA, 6, 0x0A, 0x08, 0x0F, 0xA0}, 8}},
        SettingRow{"index 5 takes 65535", 5, "65535", Header{{0xFA, 6, 0x0A, 0x0A, 0xFF, 0xFF}, 8}},
        SettingRow{"index 5 -65535 wraps to 1", 5, "-65535", Header{{0xFA, 6, 0x0A, 0x0A, 0x00, 0x01}, 8}},
        SettingRow{"half to even 2.5", 5, "2.5", Header{{0xFA, 6, 0x0A, 0x0A, 0x00, 0x02}, 8}},
        SettingRow{"half to even 3.5", 5, "3.5", Header{{0xFA, 6, 0x0A, 0x0A, 0x00, 0x04}, 8}},
        SettingRow{"65535.5 compared unrounded", 5, "65535.5", Refusal::ValueInvalid},
        SettingRow{"-65535.5", 5, "-65535.5", Refusal::ValueInvalid},
        SettingRow{"scaling 7 leaves the word range", 0, "7", Refusal::ValueInvalid},
        SettingRow{"offset -0.004 rounds to word 0", 1, "-0.004", Header{{0xFA, 6, 0x0A, 0x02, 0x00, 0x00}, 8}},
        SettingRow{"offset -0.005 rounds half to even, to word 0", 1, "-0.005",
                   Header{{0xFA, 6, 0x0A, 0x02, 0x00, 0x00}, 8}},
        SettingRow{"offset -0.001 rounds to word 0", 1, "-0.001", Header{{0xFA, 6, 0x0A, 0x02, 0x00, 0x00}, 8}},
        SettingRow{"offset -0.006 rounds to -0.01", 1, "-0.006", Header{{0xFA, 6, 0x0A, 0x02, 0xFF, 0xFF}, 8}},
        SettingRow{"scaling -0.00004 rounds to word 0", 0, "-0.00004",
                   Header{{0xFA, 6, 0x0A, 0x00, 0x00, 0x00}, 8}},
        SettingRow{"positive word 65536 stays refused", 2, "655.36", Refusal::ValueInvalid},
        SettingRow{"not a number", 1, "abc", Refusal::ValueInvalid},
        SettingRow{"empty", 2, "", Refusal::ValueInvalid},
        SettingRow{"beyond float range", 2, "1e39", Refusal::ValueInvalid},
        SettingRow{"no such setting", 6, "1", Refusal::ValueInvalid}));

// The whole frame on the wire, CRC included, for an offset typed as a tiny
// negative number.
TEST(SettingWriteFrame, AnOffsetThatRoundsToZeroGoesOutAsZero)
{
    // Scaled by 100 these are -0.4 and -0.5. Both round to 0, the second because a half goes to
    // the even neighbour, so the two frames are identical.
    for (const std::string_view typed : {"-0.004", "-0.005"}) {
        const rv::CheckedRequest outcome = rv::CheckSettingWrite(1, typed);
        ASSERT_TRUE(std::holds_alternative<rv::RequestFrame>(outcome)) << typed;
        // RequestText puts a blank after each byte, the last one included. The last two bytes are
        // the CRC.
        EXPECT_EQ(rv::RequestText(std::get<rv::RequestFrame>(outcome).bytes()), "FA 06 0A 02 00 00 3E 59 ")
            << typed;
    }
}

// The old address becomes the station byte of the frame, the new one the value written to register
// 0x0A08.
struct AddressRow {
    const char* name;
    std::string_view oldAddress, newAddress;
    Expected expected;
};

class AddressChangeCheck : public ::testing::TestWithParam<AddressRow> {};

TEST_P(AddressChangeCheck, RefusesOrBuilds)
{
    const AddressRow& row = GetParam();
    expectOutcome(rv::CheckAddressChange(row.oldAddress, row.newAddress), row.expected);
}

// Both addresses use their whole part and must lie in 1 to 250: 250.9 passes as 250, 0.9 fails as
// 0. Both texts must be numbers before the old address's range is looked at, so "0" with "y"
// reports the new address. An old address out of range has a refusal of its own, apart from the
// one for text that is no number.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressChangeCheck,
    ::testing::Values(
        AddressRow{"1 to 5", "1", "5", Header{{1, 6, 0x0A, 0x08, 0, 5}, 8}},
        AddressRow{"250 accepted", "1", "250", Header{{1, 6, 0x0A, 0x08, 0, 250}, 8}},
        AddressRow{"250.9 has whole part 250", "1", "250.9", Header{{1, 6, 0x0A, 0x08, 0, 250}, 8}},
        AddressRow{"old address uses its whole part", "250.7", "2", Header{{250, 6, 0x0A, 0x08, 0, 2}, 8}},
        AddressRow{"old 1 is the lowest sensor address", "1.9", "2", Header{{1, 6, 0x0A, 0x08, 0, 2}, 8}},
        AddressRow{"old 0 would broadcast to every sensor", "0", "5", Refusal::OldAddressRange},
        AddressRow{"old -0 is 0", "-0", "5", Refusal::OldAddressRange},
        AddressRow{"old 0.9 has whole part 0", "0.9", "5", Refusal::OldAddressRange},
        AddressRow{"old 251 is no sensor's", "251", "5", Refusal::OldAddressRange},
        AddressRow{"old 255.7 is no sensor's", "255.7", "2", Refusal::OldAddressRange},
        AddressRow{"old range checked after the new one is a number", "0", "y", Refusal::NewAddressFormat},
        AddressRow{"251 refused", "1", "251", Refusal::NewAddressRange},
        AddressRow{"0 is the broadcast address", "1", "0", Refusal::NewAddressRange},
        AddressRow{"0.5 has whole part 0", "1", "0.5", Refusal::NewAddressRange},
        AddressRow{"negative", "1", "-3", Refusal::NewAddressRange},
        AddressRow{"old not a number", "x", "5", Refusal::OldAddressFormat},
        AddressRow{"new not a number", "1", "y", Refusal::NewAddressFormat},
        AddressRow{"old checked first", "x", "y", Refusal::OldAddressFormat},
        AddressRow{"old 256", "256", "5", Refusal::OldAddressRange},
        AddressRow{"old -1", "-1", "5", Refusal::OldAddressRange}));

struct IntervalRow {
    std::string_view text;
    rv::CheckedInterval expected;
};

// The range is tested on the whole part, but the result is the typed number rounded half to even.
// So 49.9 is refused although it would round to 50, 50.5 gives 50, and 60000.6 passes as 60000 yet
// comes back as 60001. A caller must therefore accept one more than the typed limit.
TEST(PollIntervalCheck, AcceptsWholePartsFrom50To60000)
{
    const IntervalRow rows[] = {
        {"49", Refusal::IntervalFormat},  {"49.9", Refusal::IntervalFormat}, {"50", 50},
        {"50.5", 50},             {"60000", 60000},          {"60000.5", 60000},
        {"60000.6", 60001},       {"60001", Refusal::IntervalFormat}, {"1e3", 1000},
        {"abc", Refusal::IntervalFormat}, {"", Refusal::IntervalFormat},      {"-100", Refusal::IntervalFormat},
    };
    for (const IntervalRow& row : rows) {
        // Compares the alternative held as well as its value, so a refusal never equals a number.
        EXPECT_EQ(rv::CheckPollInterval(row.text), row.expected) << row.text;
    }
}

// What the window's message box says for each refusal; refusals that differ
// only in what the window does next share their text.
TEST(RefusalTexts, EachRefusalSaysWhatTheWindowAlwaysSaid)
{
    // The texts are matched byte for byte, and their punctuation mixes ASCII and full-width
    // commas; keep each as it stands. The two old-address refusals share a text, the two
    // new-address ones do not.
    const std::pair<Refusal, std::string_view> rows[] = {
        {Refusal::StationFormat, "你输入的设备地址格式有误!"},
        {Refusal::FunctionFormat, "你输入的功能码格式有误!"},
        {Refusal::LengthFormat, "你输入的数据长度格式有误!"},
        {Refusal::StartFormat, "你输入的起始地址格式有误!"},
        {Refusal::LengthRange, "你输入的数据长度格式有误,正确的值应该为1-8!"},
        {Refusal::ValueInvalid, "你输入的值有误!"},
        {Refusal::OldAddressFormat, "你输入的原设备地址格式有误!"},
        {Refusal::OldAddressRange, "你输入的原设备地址格式有误!"},
        {Refusal::NewAddressFormat, "你输入的目标设备地址格式有误!"},
        {Refusal::NewAddressRange, "请指定正确的设备地址，正确值范围为1-250!"},
        {Refusal::IntervalFormat, "你输入的定时时长格式有误，应该为数字，值范围为50-60000!"},
    };
    // The refusal's number in the message tells apart rows that share a text.
    for (const auto& [refusal, text] : rows)
        EXPECT_EQ(rv::RefusalText(refusal), text) << static_cast<int>(refusal);
}

}  // namespace

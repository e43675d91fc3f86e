/*
 * Feeds received bytes to the decoder along with the command they should answer, and checks what
 * it would display: box values, an address, an exception code or just the raw bytes. The table
 * rows turn hex text into bytes and get their awaited command from a real request builder, so
 * request and expected reply cannot drift apart. Register reads, address commands, the count of
 * bytes still missing and the early detection of an exception have a table each. Noise and cut
 * frames appear among the rows, since a serial line can deliver both.
 */
#include "reply/reply_decoder.h"

#include "framing/crc16.h"
#include "framing/request_frames.h"

#include "frame_bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

namespace {

using rv::testing::BytesOf;
using Values = std::vector<std::pair<int, std::string>>;

// The frame's bytes followed by their CRC, low byte first. The CRC itself is
// checked against independent vectors in the framing tests.
std::string withCrc(std::string_view frame)
{
    const std::uint16_t crc = rv::Crc16Value(BytesOf(frame));
    char text[8];
    std::snprintf(text, sizeof text, " %02X %02X", crc & 0xFF, crc >> 8);
    return std::string(frame) + text;
}

// A table row's description as a test name.
std::string rowName(std::string_view description)
{
    // gtest takes only letters, digits and underscores in a test name and refuses duplicates, so
    // two descriptions must differ in more than punctuation. The cast matters because isalnum is
    // undefined for a negative char.
    std::string name;
    for (const char c : description)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The request always starts at register 0. Where the values land is decided by the start text
// given to DecodeReply, so a row can change that without a different request.
rv::AwaitedCommand readOf(std::uint8_t station, std::uint8_t count, std::uint8_t function = 3)
{
    return rv::AwaitedCommandFor(rv::BuildRegisterRead(station, function, 0, count));
}

// The sensor's full block: moisture, voltage, scaling, offset, display
// maximum and minimum, DA maximum and minimum.
constexpr std::string_view kFullRead =
    "01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2";

// Word by word from kFullRead: 0D80 is 3456 and shows as 34.56, 0064 is a plain 100, 3A98 is 15000
// and shows as 1.5000. FF85 is 65413, which less 65536 is -123 and shows as -1.23.
const Values kFullBlock = {{0, "34.56"}, {1, "100"},  {2, "1.5000"}, {3, "-1.23"},
                           {4, "100.00"}, {5, "0.00"}, {6, "4000"},   {7, "750"}};
const Values kSeven = {{0, "0.07"}};

struct ReadRow {
    const char* fault;
    rv::AwaitedCommand awaited;
    std::string reply;
    // Only a view, so the text must outlive the row; the rows pass string literals.
    std::string_view startText;
    Values values;
    // Left out by the rows whose reply must be refused, so they expect false together with an
    // empty list of values.
    bool received = false;
};

class RegisterReadReply : public ::testing::TestWithParam<ReadRow> {};

TEST_P(RegisterReadReply, FillsOnlyTrustedBoxes)
{
    const ReadRow& row = GetParam();
    const auto bytes = BytesOf(row.reply);
    const rv::ReplyDisplay display = rv::DecodeReply(bytes, row.awaited, row.startText);
    EXPECT_EQ(display.values, row.values);
    EXPECT_EQ(display.received, row.received);
    // A register read leaves the address unset even when its reply is good, since that field
    // belongs to the commands of the next table.
    EXPECT_FALSE(display.address.has_value());
}

// From start 1 on, the first word goes to box 2 x (start - 1): start 2 gives box 2, start 3 box 4
// and start 5 box 8, which does not exist. At -1 the first word would be at box -4, so the fifth,
// 2710, is the first shown, as 100.00 in box 0. The box decides the format: 0D80 is 34.56 in box 0
// but 0.3456 in box 2. Moisture 4E21 is 20001, above the limit, so 65536 is taken off, leaving
// -45535 or -455.35.
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterReadReply,
    ::testing::Values(
        ReadRow{"full block from start 0", readOf(1, 8), std::string(kFullRead), "0", kFullBlock, true},
        ReadRow{"start 1 also begins at box 0", readOf(1, 8), std::string(kFullRead), "1", kFullBlock, true},
        ReadRow{"start text not a number reads as 0", readOf(1, 8), std::string(kFullRead), "x",
                kFullBlock, true},
        ReadRow{"start 2 shifts to box 2, the rest has no box", readOf(1, 8), std::string(kFullRead), "2",
                {{2, "0.3456"}, {3, "1.00"}, {4, "150.00"}, {5, "654.13"}, {6, "10000"}, {7, "0"}}, true},
        ReadRow{"start 3 shifts to box 4", readOf(1, 8), std::string(kFullRead), "3",
                {{4, "34.56"}, {5, "1.00"}, {6, "15000"}, {7, "65413"}}, true},
        ReadRow{"start 5 runs past the last box", readOf(1, 8), std::string(kFullRead), "5", {}, true},
        ReadRow{"start 2.9 uses its whole part", readOf(1, 8), std::string(kFullRead), "2.9",
                {{2, "0.3456"}, {3, "1.00"}, {4, "150.00"}, {5, "654.13"}, {6, "10000"}, {7, "0"}}, true},
        ReadRow{"negative start has no boxes for its first words", readOf(1, 8), std::string(kFullRead),
                "-1", {{0, "100.00"}, {1, "0"}, {2, "0.4000"}, {3, "7.50"}}, true},
        ReadRow{"trailing bytes after a valid frame", readOf(1, 1), "01 03 02 00 07 F9 86 00", "0", kSeven, true},
        ReadRow{"moisture above 20000 is negative", readOf(1, 1), "01 03 02 4E 21 4D FC", "0",
                {{0, "-455.35"}}, true},
        ReadRow{"moisture of exactly 20000", readOf(1, 1), "01 03 02 4E 20 8C 3C", "0", {{0, "200.00"}}, true},
        ReadRow{"FFFF reads as 0, not -0.01", readOf(1, 2), "01 03 04 3A 98 FF FF 76 B4", "2",
                {{2, "1.5000"}, {3, "0.00"}}, true},
        ReadRow{"offset of exactly 32768 stays positive", readOf(1, 2), "01 03 04 00 00 80 00 9B F3", "2",
                {{2, "0.0000"}, {3, "327.68"}}, true},
        ReadRow{"offset above 32768 is negative", readOf(1, 2), "01 03 04 00 00 80 01 5A 33", "2",
                {{2, "0.0000"}, {3, "-327.67"}}, true},
        ReadRow{"empty read", readOf(1, 0), "01 03 00 20 F0", "0", {}, true},
        ReadRow{"noise byte in front", readOf(1, 8), "00 " + std::string(kFullRead), "0", kFullBlock, true},
        ReadRow{"garbage before the frame", readOf(1, 1), "55 01 03 02 00 07 F9 86", "0", kSeven, true},
        ReadRow{"tail of an earlier reply in front", readOf(1, 1), "0F A0 02 EE 1B F2 01 03 02 00 07 F9 86",
                "0", kSeven, true},
        ReadRow{"a corrupted copy before a good one", readOf(1, 1), "01 03 02 00 08 F9 86 01 03 02 00 07 F9 86",
                "0", kSeven, true},
        ReadRow{"any station answers the common address", readOf(250, 1), withCrc("07 03 02 00 07"), "0",
                kSeven, true},
        ReadRow{"corrupted CRC", readOf(1, 8), "01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F3",
                "0", {}},
        ReadRow{"swapped CRC bytes", readOf(1, 1), "01 03 02 00 07 86 F9", "0", {}},
        ReadRow{"corrupted data byte", readOf(1, 1), "01 03 02 00 08 F9 86", "0", {}},
        ReadRow{"short of its byte count", readOf(1, 8), "01 03 10 0D 80 00 64 3A 98", "0", {}},
        ReadRow{"missing CRC", readOf(1, 1), "01 03 02 00 07", "0", {}},
        ReadRow{"another station", readOf(1, 1), withCrc("07 03 02 00 07"), "0", {}},
        ReadRow{"another function", readOf(1, 1), withCrc("01 10 02 00 07"), "0", {}},
        ReadRow{"function 4 asked, 3 answered", readOf(1, 1, 4), "01 03 02 00 07 F9 86", "0", {}},
        ReadRow{"eight words when one was asked", readOf(1, 1), std::string(kFullRead), "0", {}},
        ReadRow{"one word when eight were asked", readOf(1, 8), "01 03 02 00 07 F9 86", "0", {}},
        ReadRow{"exception reply", readOf(1, 8), "01 83 04 40 F3", "0", {}},
        ReadRow{"two bytes", readOf(1, 8), "01 03", "0", {}},
        ReadRow{"one stray byte", readOf(1, 8), "7F", "0", {}},
        ReadRow{"nothing", readOf(1, 8), "", "0", {}}),
    [](const auto& row) { return rowName(row.param.fault); });

struct AddressRow {
    const char* name;
    rv::RequestFrame request;
    std::string reply;
    std::optional<std::string> address;
};

class AddressReply : public ::testing::TestWithParam<AddressRow> {};

TEST_P(AddressReply, ShowsOnlyTheAnsweringAddress)
{
    const AddressRow& row = GetParam();
    const auto bytes = BytesOf(row.reply);
    const rv::ReplyDisplay display = rv::DecodeReply(bytes, rv::AwaitedCommandFor(row.request), "0");
    EXPECT_EQ(display.address, row.address);
    EXPECT_TRUE(display.values.empty());
    // These commands count as received exactly when they give an address.
    EXPECT_EQ(display.received, row.address.has_value());
}

// Change from address 1 to 5; the echo comes from the old address and carries the new one.
const rv::RequestFrame kChange1To5 = rv::BuildAddressChange(1, 5);
const rv::RequestFrame kChange1To1 = rv::BuildAddressChange(1, 1);
const rv::RequestFrame kRead = rv::BuildAddressRead();
// Goes to the universal station FA and writes 15000 to register 0A00, as the accepted echo in the
// table shows.
const rv::RequestFrame kScaling = rv::BuildSettingWrite(0, 0x3A98);

// An address read or a setting echo shows the station byte of the answer, so 07 03 02 0D 80 gives
// 7 and the data 0D80 is not shown. An address change shows the written value instead: 01 06 0A 08
// 00 05 gives 5. A setting echo may come from FA or from the sensor's own address, but an address
// change has to be echoed by the station it was sent to.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressReply,
    ::testing::Values(
        AddressRow{"address read answered by station 7", kRead, withCrc("07 03 02 0D 80"), "7"},
        AddressRow{"address read after a noise byte", kRead, "00 " + withCrc("07 03 02 0D 80"), "7"},
        AddressRow{"address read after a read reply's tail", kRead, "0F A0 02 EE 1B F2 " + withCrc("07 03 02 0D 80"),
                   "7"},
        AddressRow{"address read: a read reply's tail alone", kRead, "0F A0 02 EE 1B F2 00", std::nullopt},
        AddressRow{"address read: byte count of eight words", kRead, std::string(kFullRead), std::nullopt},
        AddressRow{"address read: bad CRC", kRead, "07 03 02 0D 80 00 00", std::nullopt},
        AddressRow{"address read: function 6", kRead, withCrc("07 06 02 0D 80"), std::nullopt},
        AddressRow{"setting echo from the universal station", kScaling, "FA 06 0A 00 3A 98 8C 93", "250"},
        AddressRow{"setting echo from the sensor's own address", kScaling, withCrc("01 06 0A 00 3A 98"), "1"},
        AddressRow{"setting echo of another register", kScaling, withCrc("FA 06 0A 02 3A 98"), std::nullopt},
        AddressRow{"setting: a read reply instead", kScaling, std::string(kFullRead), std::nullopt},
        AddressRow{"address change echo gives the new address", kChange1To5, "01 06 0A 08 00 05 CB D3", "5"},
        AddressRow{"address change echo after a read reply's tail", kChange1To1,
                   "0F A0 02 EE 1B F2 " + withCrc("01 06 0A 08 00 01"), "1"},
        AddressRow{"address change: a read reply's tail", kChange1To1, "00 0F A0 02 EE 1B F2 00", std::nullopt},
        AddressRow{"address change: echo cut at six bytes", kChange1To5, "01 06 0A 08 00 05", std::nullopt},
        AddressRow{"address change: echo from another station", kChange1To5, withCrc("02 06 0A 08 00 05"),
                   std::nullopt},
        AddressRow{"address change: echo of another value", kChange1To5, withCrc("01 06 0A 08 00 06"),
                   std::nullopt},
        AddressRow{"address change: exception", kChange1To5, withCrc("01 86 02"), std::nullopt},
        AddressRow{"nothing received", kRead, "", std::nullopt}),
    [](const auto& row) { return rowName(row.param.name); });

struct MissingRow {
    const char* name;
    rv::AwaitedCommand awaited;
    std::string received;
    std::size_t missing;
};

class StillMissing : public ::testing::TestWithParam<MissingRow> {};

// What the link is re-armed for while the reply is not complete.
TEST_P(StillMissing, CountsFromTheEarliestPossibleStart)
{
    const MissingRow& row = GetParam();
    const auto bytes = BytesOf(row.received);
    EXPECT_EQ(rv::DecodeReply(bytes, row.awaited, "0").missing, row.missing);
}

// A reply of eight words has 21 bytes, and the first 60 characters of kFullRead hold 20 of them.
// With a noise byte in front, 57 characters give 19, so 2 are missing although 20 bytes came in.
// Bytes that cannot begin the reply count for nothing, so noise alone leaves 21. Once the function
// byte reads 83 the frame is an exception of 5 bytes, and after three of them 2 are missing.
INSTANTIATE_TEST_SUITE_P(
    Table, StillMissing,
    ::testing::Values(
        MissingRow{"nothing yet", readOf(1, 8), "", 21},
        MissingRow{"all but the last byte", readOf(1, 8), std::string(kFullRead.substr(0, 60)), 1},
        MissingRow{"a noise byte, then all but one", readOf(1, 8), "00 " + std::string(kFullRead.substr(0, 57)),
                   2},
        MissingRow{"only noise", readOf(1, 8), "00 55 7F", 21},
        MissingRow{"echo cut at six bytes", rv::AwaitedCommandFor(kChange1To5), "01 06 0A 08 00 05", 2},
        MissingRow{"exception code arrived, CRC missing", readOf(1, 8), "01 83 02", 2},
        MissingRow{"complete reply", readOf(1, 8), std::string(kFullRead), 0},
        MissingRow{"complete exception", readOf(1, 8), "01 83 04 40 F3", 0}),
    [](const auto& row) { return rowName(row.param.name); });

struct EarlyRow {
    const char* name;
    rv::AwaitedCommand awaited;
    std::string received;
    bool exception;
};

class EarlyException : public ::testing::TestWithParam<EarlyRow> {};

// What the window lets the link notify before the threshold: only the
// exception that answers the request, complete, at the end of the bytes.
TEST_P(EarlyException, OnlyTheAwaitedOneAtTheEnd)
{
    const EarlyRow& row = GetParam();
    EXPECT_EQ(rv::EndsWithException(BytesOf(row.received), row.awaited.reply), row.exception);
}

// A reply to a read of no registers is also five bytes long, so the length cannot mark an
// exception; the function byte must be the requested one with its top bit set. When the requested
// function is 83 that bit is already there and an exception would look the same as a reply, so
// none is recognised.
INSTANTIATE_TEST_SUITE_P(
    Table, EarlyException,
    ::testing::Values(
        EarlyRow{"exception alone", readOf(1, 8), "01 83 04 40 F3", true},
        EarlyRow{"exception behind noise", readOf(1, 8), "00 55 01 83 04 40 F3", true},
        EarlyRow{"common address: any station", rv::AwaitedCommandFor(rv::BuildAddressRead()), withCrc("07 83 02"),
                 true},
        EarlyRow{"setting echo refused", rv::AwaitedCommandFor(rv::BuildSettingWrite(0, 0x3A98)),
                 "FA 86 02 B2 50", true},
        EarlyRow{"a byte after it", readOf(1, 8), "01 83 04 40 F3 00", false},
        EarlyRow{"CRC off by one bit", readOf(1, 8), "01 83 04 40 F2", false},
        EarlyRow{"another station", readOf(1, 8), "02 83 04 B0 F3", false},
        EarlyRow{"another function", readOf(1, 8), "01 86 03 02 61", false},
        EarlyRow{"CRC still missing", readOf(1, 8), "00 01 83 04 40", false},
        EarlyRow{"count 0 read's own five-byte reply", readOf(1, 0), withCrc("01 03 00"), false},
        EarlyRow{"function with the exception bit has none of its own", readOf(1, 8, 0x83), "01 83 04 40 F3",
                 false}),
    [](const auto& row) { return rowName(row.param.name); });

TEST(ExceptionCode, ComesWithTheBytesAndNothingElse)
{
    const rv::ReplyDisplay refused = rv::DecodeReply(BytesOf("00 01 83 04 40 F3"), readOf(1, 8), "0");
    EXPECT_EQ(refused.exceptionCode, std::optional<std::uint8_t>(4));
    EXPECT_EQ(refused.stateText, " 00 01 83 04 40 F3");
    // An exception is a valid answer but brings no data, so it leaves received false and the boxes
    // empty; exceptionCode is what tells it from noise.
    EXPECT_FALSE(refused.received);
    EXPECT_TRUE(refused.values.empty());
    EXPECT_FALSE(rv::DecodeReply(BytesOf(kFullRead), readOf(1, 8), "0").exceptionCode);
}

TEST(ReplyText, EveryByteIsShownWhateverIsDecoded)
{
    const auto bytes = BytesOf("01 03 02 00 07 F9 87");
    // The last CRC byte should be 86, so this frame is refused, yet its text stays complete. Each
    // byte is written with a blank in front, which is why the text starts with one.
    EXPECT_EQ(rv::DecodeReply(bytes, readOf(1, 1), "0").stateText, " 01 03 02 00 07 F9 87");
    EXPECT_EQ(rv::DecodeReply({}, readOf(1, 1), "0").stateText, "");
}

}  // namespace

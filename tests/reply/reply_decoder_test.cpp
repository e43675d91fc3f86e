#include "reply/reply_decoder.h"

#include "framing/request_frames.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Values = std::vector<std::pair<int, std::string>>;

std::vector<std::uint8_t> hex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in{std::string(text)};
    unsigned value = 0;
    while (in >> std::hex >> value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// The sensor's full block: moisture, voltage, scaling, offset, display
// maximum and minimum, DA maximum and minimum.
constexpr std::string_view kFullRead =
    "01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2";

const Values kFullBlock = {{0, "34.56"}, {1, "100"},  {2, "1.5000"}, {3, "-1.23"},
                           {4, "100.00"}, {5, "0.00"}, {6, "4000"},   {7, "750"}};

struct ReadRow {
    const char* fault;
    std::string_view reply;
    std::string_view startText;
    Values values;
    bool received;
};

class RegisterReadReply : public ::testing::TestWithParam<ReadRow> {};

TEST_P(RegisterReadReply, FillsOnlyTrustedBoxes)
{
    const ReadRow& row = GetParam();
    const auto bytes = hex(row.reply);
    const rv::ReplyDisplay display = rv::DecodeReply(bytes, rv::kPendingRegisterRead, row.startText);
    EXPECT_EQ(display.values, row.values);
    EXPECT_EQ(display.received, row.received);
    EXPECT_FALSE(display.address.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegisterReadReply,
    ::testing::Values(
        ReadRow{"full block from start 0", kFullRead, "0", kFullBlock, true},
        ReadRow{"start 1 also begins at box 0", kFullRead, "1", kFullBlock, true},
        ReadRow{"start text not a number reads as 0", kFullRead, "x", kFullBlock, true},
        ReadRow{"start 2 shifts to box 2, the rest has no box", kFullRead, "2",
                {{2, "0.3456"}, {3, "1.00"}, {4, "150.00"}, {5, "654.13"}, {6, "10000"}, {7, "0"}},
                true},
        ReadRow{"start 3 shifts to box 4", kFullRead, "3",
                {{4, "34.56"}, {5, "1.00"}, {6, "15000"}, {7, "65413"}}, true},
        ReadRow{"start 5 runs past the last box", kFullRead, "5", {}, true},
        ReadRow{"start 2.9 uses its whole part", kFullRead, "2.9",
                {{2, "0.3456"}, {3, "1.00"}, {4, "150.00"}, {5, "654.13"}, {6, "10000"}, {7, "0"}},
                true},
        ReadRow{"trailing bytes after a valid frame", "01 03 02 00 07 F9 86 00", "0", {{0, "0.07"}}, true},
        ReadRow{"moisture above 20000 is negative", "01 03 02 4E 21 4D FC", "0", {{0, "-455.35"}}, true},
        ReadRow{"moisture of exactly 20000", "01 03 02 4E 20 8C 3C", "0", {{0, "200.00"}}, true},
        ReadRow{"FFFF reads as 0, not -0.01", "01 03 04 3A 98 FF FF 76 B4", "2",
                {{2, "1.5000"}, {3, "0.00"}}, true},
        ReadRow{"offset of exactly 32768 stays positive", "01 03 04 00 00 80 00 9B F3", "2",
                {{2, "0.0000"}, {3, "327.68"}}, true},
        ReadRow{"offset above 32768 is negative", "01 03 04 00 00 80 01 5A 33", "2",
                {{2, "0.0000"}, {3, "-327.67"}}, true},
        ReadRow{"negative start has no boxes for its first words", kFullRead, "-1",
                {{0, "100.00"}, {1, "0"}, {2, "0.4000"}, {3, "7.50"}}, true},
        ReadRow{"empty read", "01 03 00 20 F0", "0", {}, true},
        ReadRow{"corrupted CRC", "01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F3", "0",
                {}, false},
        ReadRow{"swapped CRC bytes", "01 03 02 00 07 86 F9", "0", {}, false},
        ReadRow{"corrupted data byte", "01 03 02 00 08 F9 86", "0", {}, false},
        ReadRow{"short of its byte count", "01 03 10 0D 80 00 64 3A 98", "0", {}, false},
        ReadRow{"missing CRC", "01 03 02 00 07", "0", {}, false},
        ReadRow{"garbage before the frame", "55 01 03 02 00 07 F9 86", "0", {}, false},
        ReadRow{"exception reply", "01 83 04 40 F3", "0", {}, false},
        ReadRow{"two bytes", "01 03", "0", {}, false},
        ReadRow{"one stray byte", "7F", "0", {}, false},
        ReadRow{"nothing", "", "0", {}, false}));

struct AddressRow {
    const char* name;
    int pendingCmd;
    std::string_view reply;
    std::optional<std::string> address;
};

class AddressReply : public ::testing::TestWithParam<AddressRow> {};

TEST_P(AddressReply, ShowsTheSensorAddress)
{
    const AddressRow& row = GetParam();
    const auto bytes = hex(row.reply);
    const rv::ReplyDisplay display = rv::DecodeReply(bytes, row.pendingCmd, "0");
    EXPECT_EQ(display.address, row.address);
    EXPECT_TRUE(display.values.empty());
    EXPECT_TRUE(display.received);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressReply,
    ::testing::Values(
        AddressRow{"address read answered by station 7", rv::kPendingAddressOrSetting,
                   "07 03 02 00 07", "7"},
        AddressRow{"setting echo from the universal station", rv::kPendingAddressOrSetting,
                   "FA 06 0A 00 3A 98 8C 93", "250"},
        AddressRow{"one byte is enough for the address read", rv::kPendingAddressOrSetting, "05", "5"},
        AddressRow{"nothing received", rv::kPendingAddressOrSetting, "", std::nullopt},
        AddressRow{"address change echo gives the new address", rv::kPendingAddressChange,
                   "01 06 0A 08 00 05 CB D3", "5"},
        AddressRow{"echo cut at the threshold", rv::kPendingAddressChange, "01 06 0A 08 00 05", "5"},
        AddressRow{"other reply to an address change reads byte 3", rv::kPendingAddressChange,
                   "01 10 0A 09", "9"},
        AddressRow{"address change reply too short", rv::kPendingAddressChange, "01 06 0A",
                   std::nullopt},
        AddressRow{"nothing pending", rv::kPendingNone, "01 06 0A 08 00 05", std::nullopt}));

TEST(ReplyText, EveryByteIsShownWhateverIsDecoded)
{
    const auto bytes = hex("01 03 02 00 07 F9 87");
    EXPECT_EQ(rv::DecodeReply(bytes, rv::kPendingRegisterRead, "0").stateText,
              " 01 03 02 00 07 F9 87");
    EXPECT_EQ(rv::DecodeReply({}, rv::kPendingRegisterRead, "0").stateText, "");
}

}  // namespace

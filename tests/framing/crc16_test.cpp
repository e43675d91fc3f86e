#include "framing/crc16.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ascii(std::string_view text) { return {text.begin(), text.end()}; }

struct CrcVector {
    const char* name;
    Bytes data;
    std::uint16_t crc;
};

// The check value over "123456789" is the one the CRC catalogue (reveng)
// publishes for CRC-16/MODBUS; the single-byte values follow from the
// definition (init 0xFFFF, reflected 0xA001, no final XOR).
class Crc16Vector : public testing::TestWithParam<CrcVector> {};

TEST_P(Crc16Vector, MatchesPublishedValue)
{
    EXPECT_EQ(rv::Crc16Value(GetParam().data), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(
    Published, Crc16Vector,
    testing::Values(CrcVector{"CheckString", ascii("123456789"), 0x4B37},
                    CrcVector{"Empty", {}, 0xFFFF},
                    CrcVector{"SingleZero", {0x00}, 0x40BF},
                    CrcVector{"SingleFF", {0xFF}, 0x00FF}),
    [](const auto& row) { return row.param.name; });

struct WireFrame {
    const char* name;
    Bytes frame;  // six header bytes and the CRC in wire order
};

// Whole frames as they travel: a CRC computed right but stored with its
// bytes swapped fails these.
class Crc16WireOrder : public testing::TestWithParam<WireFrame> {};

TEST_P(Crc16WireOrder, HiByteFirstThenLoByte)
{
    const Bytes& frame = GetParam().frame;
    const rv::CrcBytes crc = rv::Crc16(frame, 5);
    EXPECT_EQ(crc.HiByte, frame[6]);
    EXPECT_EQ(crc.LoByte, frame[7]);
    EXPECT_TRUE(rv::HasValidCrc(frame));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Crc16WireOrder,
    testing::Values(
        WireFrame{"ReadEightRegisters", {0x01, 0x03, 0x00, 0x00, 0x00, 0x08, 0x44, 0x0C}},
        WireFrame{"AddressRead", {0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81}},
        WireFrame{"AddressChangeOneToFive", {0x01, 0x06, 0x0A, 0x08, 0x00, 0x05, 0xCB, 0xD3}},
        WireFrame{"ScalingOnePointFive", {0xFA, 0x06, 0x0A, 0x00, 0x3A, 0x98, 0x8C, 0x93}},
        WireFrame{"OffsetMinusOnePointTwoThree", {0xFA, 0x06, 0x0A, 0x02, 0xFF, 0x85, 0xBE, 0x0A}}),
    [](const auto& row) { return row.param.name; });

TEST(Crc16, CoversOnlyBytesUpToJ)
{
    // Trailing bytes beyond j (the CRC slots, the filler) must not count.
    const Bytes frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x08, 0xAA, 0xBB, 0xCC};
    const rv::CrcBytes crc = rv::Crc16(frame, 5);
    EXPECT_EQ(crc.HiByte, 0x44);
    EXPECT_EQ(crc.LoByte, 0x0C);
}

TEST(Crc16, ValidityCheckRejectsDamage)
{
    struct Row {
        const char* name;
        Bytes frame;
    };
    const Row rows[] = {
        {"SwappedCrcBytes", {0x01, 0x03, 0x00, 0x00, 0x00, 0x08, 0x0C, 0x44}},
        {"FlippedDataBit", {0x01, 0x03, 0x00, 0x01, 0x00, 0x08, 0x44, 0x0C}},
        {"TooShort", {0x44, 0x0C}},
        {"Empty", {}},
    };
    for (const Row& row : rows)
        EXPECT_FALSE(rv::HasValidCrc(row.frame)) << row.name;
}

}  // namespace

/*
 * Compares the frames made by the request builders with known bytes, and fixes two values that
 * travel with each frame: its threshold and its pending code. A row holds a builder call, which
 * the one test runs and turns into hex text to compare.
 */
#include "framing/request_frames.h"

#include "framing/hex_text.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct FrameRow {
    const char* name;
    // A callable, so the frame is built inside the test and not while the table is set up.
    std::function<rv::RequestFrame()> build;
    const char* text;  // request layout
    // For reads 5 + 2 * count, so 8 registers give 21 and 0 give 5. The write rows have 8, the
    // length of the frame sent.
    int threshold;
    int pendingCmd;
};

class RequestFrames : public testing::TestWithParam<FrameRow> {};

TEST_P(RequestFrames, BytesThresholdAndPendingCode)
{
    const FrameRow& row = GetParam();
    const rv::RequestFrame frame = row.build();
    EXPECT_EQ(rv::RequestText(frame.bytes()), row.text);
    EXPECT_EQ(frame.threshold, row.threshold);
    // Bytes alone do not tell requests apart: AddressChange and StationWriteToOwnAddress send the
    // same eight, and only this code differs.
    EXPECT_EQ(frame.pendingCmd, row.pendingCmd);
}

// A setting's register is 0x0A00 + 2 * index, so index 1 goes to 0A 02 and index 4 to 0A 08.
// BuildRegisterRead puts a 00 after the CRC; BuildStandardRead ends at the CRC.
INSTANTIATE_TEST_SUITE_P(
    Builders, RequestFrames,
    testing::Values(
        FrameRow{"ReadDefaultsWithFiller", [] { return rv::BuildRegisterRead(1, 3, 0, 8); },
                 "01 03 00 00 00 08 44 0C 00 ", 21, rv::kPendingRegisterRead},
        FrameRow{"ReadCountZeroArmsFive", [] { return rv::BuildRegisterRead(1, 3, 0, 0); },
                 "01 03 00 00 00 00 45 CA 00 ", 5, rv::kPendingRegisterRead},
        FrameRow{"ReadAnyFunctionAndStart", [] { return rv::BuildRegisterRead(0xFF, 4, 2, 1); },
                 "FF 04 00 02 00 01 85 D4 00 ", 7, rv::kPendingRegisterRead},
        FrameRow{"SettingScaling", [] { return rv::BuildSettingWrite(0, 0x3A98); },
                 "FA 06 0A 00 3A 98 8C 93 ", 8, rv::kPendingAddressOrSetting},
        FrameRow{"SettingOffsetWrapped", [] { return rv::BuildSettingWrite(1, 0xFF85); },
                 "FA 06 0A 02 FF 85 BE 0A ", 8, rv::kPendingAddressOrSetting},
        FrameRow{"SettingIndexFourIsAddressRegister", [] { return rv::BuildSettingWrite(4, 1); },
                 "FA 06 0A 08 00 01 DF 9B ", 8, rv::kPendingAddressOrSetting},
        FrameRow{"SettingIndexFiveMaxWord", [] { return rv::BuildSettingWrite(5, 0xFFFF); },
                 "FA 06 0A 0A FF FF BE 2B ", 8, rv::kPendingAddressOrSetting},
        FrameRow{"AddressChange", [] { return rv::BuildAddressChange(1, 5); },
                 "01 06 0A 08 00 05 CB D3 ", 8, rv::kPendingAddressChange},
        FrameRow{"AddressRead", [] { return rv::BuildAddressRead(); },
                 "FA 03 00 00 00 01 91 81 ", 7, rv::kPendingAddressOrSetting},
        FrameRow{"StandardReadHasNoFiller", [] { return rv::BuildStandardRead(1, 3, 0, 8); },
                 "01 03 00 00 00 08 44 0C ", 21, rv::kPendingRegisterRead},
        FrameRow{"StandardReadHighStartRegister", [] { return rv::BuildStandardRead(1, 3, 0x0A08, 1); },
                 "01 03 0A 08 00 01 06 10 ", 7, rv::kPendingRegisterRead},
        FrameRow{"StationWriteToOwnAddress", [] { return rv::BuildStationWrite(1, 0x0A08, 5); },
                 "01 06 0A 08 00 05 CB D3 ", 8, rv::kPendingAddressOrSetting}),
    [](const auto& row) { return row.param.name; });

}  // namespace

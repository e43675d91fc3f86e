/*
 * Port names typed by a user are parsed into a kind with a COM number or a device path, and turned
 * back into text. A table drives the parser: each row gives a text, the range of COM numbers in
 * force and the exact result, and one parameterised body compares the two as whole values. A
 * separate test takes the same kinds of value in the other direction.
 */
#include "serial/port_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rv::ComRange;
using rv::PortName;
using Kind = rv::PortName::Kind;

struct NameRow {
    const char* name;  // says what the row guards
    std::string text;
    ComRange range;
    PortName expected;
};

class PortNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(PortNames, ReadAsTheProgramsTakeThem)
{
    EXPECT_EQ(rv::parsePortName(GetParam().text, GetParam().range), GetParam().expected);
}

// The value-initialised PortName is what a refused text must equal, and it shows as an empty
// string.
const PortName kInvalid{};

PortName com(int n)
{
    // Only the number is kept, so "COM03" and the prefixed form of COM3 both equal com(3), and the
    // spelling as typed is gone.
    return {Kind::Com, n, {}};
}

PortName device(std::string path)
{
    // The text is kept unchanged as the path, with 0 as its number. The parameter is a copy
    // already, so it can be moved from.
    return {Kind::Device, 0, std::move(path)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortNames,
    ::testing::Values(
        NameRow{"FirstListed", "COM1", ComRange::Listed, com(1)},
        NameRow{"LowerCaseLastListed", "com25", ComRange::Listed, com(25)},
        NameRow{"MixedCase", "cOm7", ComRange::Listed, com(7)},
        NameRow{"BeyondTheListRefused", "COM26", ComRange::Listed, kInvalid},
        NameRow{"ZeroRefused", "COM0", ComRange::Listed, kInvalid},
        NameRow{"LeadingZeroIsTheSameNumber", "COM03", ComRange::Listed, com(3)},
        NameRow{"WindowsDevicePrefix", "\\\\.\\COM3", ComRange::Listed, com(3)},
        NameRow{"WindowsDevicePrefixBeyondTheList", "\\\\.\\COM26", ComRange::Listed, kInvalid},
        NameRow{"AnyRangeTakesHighNumbers", "COM199", ComRange::Any, com(199)},
        NameRow{"AnyRangeStillRefusesZero", "COM0", ComRange::Any, kInvalid},
        NameRow{"SixDigitsRefused", "COM100000", ComRange::Any, kInvalid},
        NameRow{"DevicePath", "/dev/ttyUSB0", ComRange::Listed, device("/dev/ttyUSB0")},
        NameRow{"RelativePath", "pty/sensor", ComRange::Listed, device("pty/sensor")},
        NameRow{"ComWithoutDigitsIsAPath", "COM", ComRange::Listed, device("COM")},
        NameRow{"SignIsNoNumber", "COM+3", ComRange::Listed, device("COM+3")},
        NameRow{"BlankIsNoNumber", "COM 3", ComRange::Listed, device("COM 3")},
        NameRow{"OtherWindowsDeviceIsAPath", "\\\\.\\CNCA0", ComRange::Listed, device("\\\\.\\CNCA0")},
        NameRow{"EmptyRefused", "", ComRange::Any, kInvalid}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PortNames, ShownAsTheProgramsShowThem)
{
    EXPECT_EQ(rv::portNameText(com(3)), "COM3");
    EXPECT_EQ(rv::portNameText(device("/dev/ttyUSB0")), "/dev/ttyUSB0");
    EXPECT_EQ(rv::portNameText(kInvalid), "");
}

}  // namespace

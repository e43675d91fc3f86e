/*
 * Runs texts through parsePortName and checks which become network addresses, with their framing,
 * and which are refused with a fitting message. An accepted address is turned back into text, so
 * one comparison covers scheme, host and port. Text without a scheme in front is taken as a device
 * path.
 */
#include "serial/network_address.h"
#include "serial/port_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rv::NetworkFraming;

struct AddressRow {
    const char* name;  // says what the row guards
    std::string text;
    // What the programs show for it; for a refused text, words the problem holds.
    std::string shown;
    bool taken;
    // Refused rows leave it at the default, because the test returns before looking at it.
    NetworkFraming framing = NetworkFraming::RawRtu;
};

class NetworkAddresses : public testing::TestWithParam<AddressRow> {};

TEST_P(NetworkAddresses, ReadAsAPortName)
{
    const AddressRow& row = GetParam();
    const rv::PortName name = rv::parsePortName(row.text, rv::ComRange::Any);
    if (!row.taken) {
        EXPECT_EQ(name.kind, rv::PortName::Kind::Invalid);
        // Looks for a part of the message only, so its other words may change freely.
        EXPECT_NE(name.problem.find(row.shown), std::string::npos) << name.problem;
        return;
    }
    ASSERT_EQ(name.kind, rv::PortName::Kind::Network) << name.problem;
    // The text comes back in normal form: the scheme in small letters and the port written out, so
    // an mbtcp address given without one returns with :502.
    EXPECT_EQ(rv::portNameText(name), row.shown);
    EXPECT_EQ(name.network.framing, row.framing);
}

// Of the two schemes only mbtcp has a default port. An IPv6 address needs brackets since its own
// colons hide where the port begins: fe80::1:502 could be read as one address. Ports run from 1 to
// 65535, and the refused rows include 0 and 65536, just outside either end.
INSTANTIATE_TEST_SUITE_P(
    Table, NetworkAddresses,
    testing::Values(
        AddressRow{"TransparentIpv4", "tcp://192.168.1.20:4001", "tcp://192.168.1.20:4001", true},
        AddressRow{"TransparentName", "tcp://gw-field.local:4001", "tcp://gw-field.local:4001", true},
        AddressRow{"ModbusTcpDefaultsTo502", "mbtcp://10.0.0.7", "mbtcp://10.0.0.7:502", true,
                   NetworkFraming::ModbusTcp},
        AddressRow{"ModbusTcpOwnPort", "mbtcp://10.0.0.7:1502", "mbtcp://10.0.0.7:1502", true,
                   NetworkFraming::ModbusTcp},
        AddressRow{"SchemeInCapitals", "TCP://host:1", "tcp://host:1", true},
        AddressRow{"BracketedIpv6", "tcp://[fe80::1]:4001", "tcp://[fe80::1]:4001", true},
        AddressRow{"BracketedIpv6Default", "mbtcp://[::1]", "mbtcp://[::1]:502", true, NetworkFraming::ModbusTcp},
        AddressRow{"HighestPort", "tcp://h:65535", "tcp://h:65535", true},
        AddressRow{"TransparentNeedsAPort", "tcp://host", "needs a port", false},
        AddressRow{"EmptyPort", "tcp://host:", "is not a number", false},
        AddressRow{"PortZero", "tcp://host:0", "is not a number from 1 to 65535", false},
        AddressRow{"PortTooHigh", "mbtcp://host:65536", "is not a number from 1 to 65535", false},
        AddressRow{"PortWithSign", "tcp://host:+502", "is not a number", false},
        AddressRow{"PathAfterPort", "tcp://host:502/x", "is not a number", false},
        AddressRow{"NoHost", "tcp://:502", "host is missing", false},
        AddressRow{"NothingAfterScheme", "mbtcp://", "host is missing", false},
        AddressRow{"UnknownScheme", "udp://host:502", "unknown scheme 'udp://'", false},
        AddressRow{"BareIpv6", "tcp://fe80::1:502", "goes in brackets", false},
        AddressRow{"UnclosedBracket", "tcp://[fe80::1:502", "no closing ']'", false},
        AddressRow{"NotIpv6InBrackets", "tcp://[host]:502", "is not an IPv6 address", false},
        AddressRow{"JunkAfterBracket", "tcp://[::1]x", "only ':PORT'", false},
        AddressRow{"BlankInHost", "tcp://my host:502", "' ' cannot be in a host name", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(NetworkAddresses, DevicePathsStayPaths)
{
    // Only a scheme makes an address: these are files.
    EXPECT_EQ(rv::parsePortName("/dev/ttyUSB0").kind, rv::PortName::Kind::Device);
    EXPECT_EQ(rv::parsePortName("host:502").kind, rv::PortName::Kind::Device);
    // The scheme has to come first, so one further inside leaves the text a path.
    EXPECT_EQ(rv::parsePortName("./tcp://x").kind, rv::PortName::Kind::Device);
}

}  // namespace

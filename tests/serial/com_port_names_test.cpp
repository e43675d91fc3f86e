/*
 * Checks how a COM number becomes a device path. An environment variable named for that number
 * takes precedence; failing that, the number is either a position in the sorted list of ports or,
 * under Windows naming, the number in the port's own name. Port lists and environments are built
 * by hand in each test, so the machine's real ports and variables play no part.
 */
#include "serial/com_port_names.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using rv::PortNaming;
using rv::SystemPort;

SystemPort devicePort(const std::string& name, bool usbAdapter)
{
    return {name, "/dev/" + name, usbAdapter};
}

// An environment that holds only what a test puts in it.
rv::EnvironmentLookup environmentOf(std::map<std::string, std::string> variables)
{
    // The map moves into the closure, because the returned lookup is used after the parameter is
    // gone.
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        // An unset variable gives nothing while a variable set to an empty text gives that text,
        // and the two must stay apart for the RV7316E_COM2 row to test anything.
        if (found == variables.end())
            return std::nullopt;
        return found->second;
    };
}

TEST(ComPortNames, NumbersAdaptersFirstInNaturalOrder)
{
    // Listed in the scrambled order a system may report them.
    const std::vector<SystemPort> ports = {
        devicePort("ttyS10", false), devicePort("ttyUSB10", true), devicePort("ttyS0", false),
        devicePort("ttyACM0", true), devicePort("ttyS2", false),   devicePort("ttyUSB2", true),
        devicePort("ttyAMA0", false),
    };
    const auto none = environmentOf({});
    // The three ports marked as adapters take 1 to 3 although ttyAMA0 would sort before ttyUSB2 by
    // name, and the four others follow from 4. Seven ports are listed, so 8 and 25 find nothing,
    // nor do 0 and -1.
    const struct {
        int n;
        std::optional<std::string> device;
    } rows[] = {
        {1, "/dev/ttyACM0"}, {2, "/dev/ttyUSB2"}, {3, "/dev/ttyUSB10"}, {4, "/dev/ttyAMA0"},
        {5, "/dev/ttyS0"},   {6, "/dev/ttyS2"},   {7, "/dev/ttyS10"},   {8, std::nullopt},
        {0, std::nullopt},   {-1, std::nullopt},  {25, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rv::resolveComPort(row.n, ports, none, PortNaming::Ordinal), row.device) << "COM" << row.n;
}

TEST(ComPortNames, OneAdapterIsCom1)
{
    const std::vector<SystemPort> ports = {devicePort("ttyS0", false), devicePort("ttyS1", false),
                                           devicePort("ttyUSB0", true)};
    EXPECT_EQ(rv::resolveComPort(1, ports, environmentOf({}), PortNaming::Ordinal), "/dev/ttyUSB0");
}

TEST(ComPortNames, NoPortsMeansMissing)
{
    EXPECT_EQ(rv::resolveComPort(1, {}, environmentOf({}), PortNaming::Ordinal), std::nullopt);
    EXPECT_EQ(rv::resolveComPort(1, {}, environmentOf({}), PortNaming::Windows), std::nullopt);
}

TEST(ComPortNames, EnvironmentOverridesOnlyItsOwnPort)
{
    const std::vector<SystemPort> ports = {devicePort("ttyUSB0", true), devicePort("ttyS0", false)};
    // Only the exact name counts: a missing number or a leading zero makes it a different
    // variable.
    const auto environment = environmentOf({{"RV7316E_COM1", "/dev/pts/4"},
                                            {"RV7316E_COM5", "/dev/pts/9"},
                                            {"RV7316E_COM2", ""},
                                            {"RV7316E_COM", "/dev/pts/1"},
                                            {"RV7316E_COM03", "/dev/pts/3"}});
    const struct {
        int n;
        PortNaming naming;
        std::optional<std::string> device;
    } rows[] = {
        {1, PortNaming::Ordinal, "/dev/pts/4"},  // replaces the adapter
        {2, PortNaming::Ordinal, "/dev/ttyS0"},  // empty value: no override
        {3, PortNaming::Ordinal, std::nullopt},  // RV7316E_COM03 is not COM3
        {5, PortNaming::Ordinal, "/dev/pts/9"},  // beyond the listed ports
        {1, PortNaming::Windows, "/dev/pts/4"},
        {5, PortNaming::Windows, "/dev/pts/9"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rv::resolveComPort(row.n, ports, environment, row.naming), row.device) << "COM" << row.n;

    // The override alone, as the link checks it before listing any port.
    EXPECT_EQ(rv::comPortOverride(1, environment), "/dev/pts/4");
    EXPECT_EQ(rv::comPortOverride(2, environment), std::nullopt);
    EXPECT_EQ(rv::comPortOverride(3, environment), std::nullopt);
    EXPECT_EQ(rv::comPortOverride(0, environment), std::nullopt);
}

TEST(ComPortNames, WindowsComnIsTheSystemsComn)
{
    // Listed out of order and with gaps, so a lookup by position would give COM3 for 1 and COM1
    // for 2 instead of a miss.
    const std::vector<SystemPort> ports = {
        {"COM3", "\\\\.\\COM3", true},
        {"COM1", "\\\\.\\COM1", false},
        {"COM12", "\\\\.\\COM12", true},
    };
    const auto none = environmentOf({});
    const struct {
        int n;
        std::optional<std::string> device;
    } rows[] = {
        {1, "\\\\.\\COM1"}, {2, std::nullopt}, {3, "\\\\.\\COM3"}, {12, "\\\\.\\COM12"}, {4, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rv::resolveComPort(row.n, ports, none, PortNaming::Windows), row.device) << "COM" << row.n;
}

TEST(ComPortNames, NaturalOrderComparesNumbersByValue)
{
    // Names with equal numbers still need an order, so ttyS1 comes before ttyS01, and a name is
    // never less than itself, as sorting requires. The 20-digit numbers exceed 64 bits, so the
    // comparison must not depend on converting them to a built-in integer.
    const struct {
        const char* a;
        const char* b;
        bool less;
    } rows[] = {
        {"ttyUSB2", "ttyUSB10", true},  {"ttyUSB10", "ttyUSB2", false}, {"ttyS9", "ttyS10", true},
        {"ttyS1", "ttyS1", false},      {"ttyS", "ttyS0", true},        {"ttyS0", "ttyS", false},
        {"ttyACM0", "ttyS0", true},     {"ttyS1", "ttyS01", true},      {"ttyS01", "ttyS1", false},
        {"ttyS2a", "ttyS2b", true},     {"ttyS2b", "ttyS10a", true},
        {"ttyS99999999999999999998", "ttyS99999999999999999999", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rv::naturalLess(row.a, row.b), row.less) << row.a << " < " << row.b;
}

}  // namespace

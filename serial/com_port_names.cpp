/*
 * Turns a COM number into a device and orders port names so that digit runs count as numbers.
 * resolveComPort asks comPortOverride first, so a value in the environment wins over the listed
 * ports; after that it matches by name or by position in a sorted list, as the naming asks. The
 * sort relies on naturalLess, which works through digitRun and compareNumbers. isGatewayPort uses
 * the same override, so both read a COM number's variable alike.
 */
#include "serial/com_port_names.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace rv {
namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view digitRun(std::string_view text, std::size_t from)
{
    std::size_t end = from;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return text.substr(from, end - from);
}

// Compares two digit runs by value without converting them, so runs of any
// length work; on equal value the shorter run (fewer leading zeros) is first.
int compareNumbers(std::string_view a, std::string_view b)
{
    // A run of zeros becomes empty, so it ranks as shorter, and therefore smaller, than a run with
    // any other digit.
    const auto strip = [](std::string_view run) {
        const auto first = run.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : run.substr(first);
    };
    const auto va = strip(a);
    const auto vb = strip(b);
    if (va.size() != vb.size())
        return va.size() < vb.size() ? -1 : 1;
    // Runs of equal length without leading zeros are in order of value when compared as text.
    if (const int c = va.compare(vb); c != 0)
        return c;
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // std::tolower needs a value in the range of unsigned char, hence the parameter types.
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

}  // namespace

bool naturalLess(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const auto runA = digitRun(a, i);
            const auto runB = digitRun(b, j);
            if (const int c = compareNumbers(runA, runB); c != 0)
                return c < 0;
            i += runA.size();
            j += runB.size();
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // Once one name is used up, the one with less left over is first. Identical names give false,
    // as the sort's strict ordering requires.
    return a.size() - i < b.size() - j;
}

std::optional<std::string> comPortOverride(int n, const EnvironmentLookup& environment)
{
    if (n < 1)
        return std::nullopt;
    if (auto override = environment("RV7316E_COM" + std::to_string(n)); override && !override->empty())
        return override;
    return std::nullopt;
}

std::optional<std::string> resolveComPort(int n, std::span<const SystemPort> ports,
                                          const EnvironmentLookup& environment, PortNaming naming)
{
    if (n < 1)
        return std::nullopt;
    if (auto override = comPortOverride(n, environment))
        return override;

    if (naming == PortNaming::Windows) {
        const std::string name = "COM" + std::to_string(n);
        const auto port = std::ranges::find_if(ports, [&](const SystemPort& p) { return equalsIgnoringCase(p.name, name); });
        if (port == ports.end())
            return std::nullopt;
        return port->location;
    }

    std::vector<const SystemPort*> ordered;
    for (const auto& port : ports)
        ordered.push_back(&port);
    // Ports that tie on both keys keep their listed order. With ttyS0 and the adapters ttyUSB10
    // and ttyUSB2, COM1 is ttyUSB2, COM2 is ttyUSB10 and COM3 is ttyS0.
    std::ranges::stable_sort(ordered, [](const SystemPort* a, const SystemPort* b) {
        if (a->usbAdapter != b->usbAdapter)
            return a->usbAdapter;
        return naturalLess(a->name, b->name);
    });
    if (static_cast<std::size_t>(n) > ordered.size())
        return std::nullopt;
    return ordered[static_cast<std::size_t>(n) - 1]->location;
}

bool isGatewayPort(const PortName& name, const EnvironmentLookup& environment)
{
    if (name.kind == PortName::Kind::Network)
        return true;
    if (name.kind != PortName::Kind::Com)
        return false;
    const std::optional<std::string> device = comPortOverride(name.number, environment);
    return device && isNetworkAddressText(*device);
}

}  // namespace rv

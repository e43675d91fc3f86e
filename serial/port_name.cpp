/*
 * Sorts an operator's text into a COM number, a device path or a gateway address, and writes such
 * a name back as text. The tests run from the most specific form to the least: a scheme first,
 * then COM with digits, and whatever remains is a device path.
 */
#include "serial/port_name.h"

#include <algorithm>
#include <cctype>

namespace rv {
namespace {

constexpr std::string_view kWindowsPrefix = "\\\\.\\";
constexpr std::size_t kMostDigits = 5;

bool startsWithComIgnoringCase(std::string_view text)
{
    return text.size() >= 3 && std::ranges::equal(text.substr(0, 3), std::string_view("COM"), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

bool allDigits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

PortName parsePortName(std::string_view text, ComRange range)
{
    if (text.empty())
        return {};
    if (isNetworkAddressText(text)) {
        ParsedNetworkAddress parsed = parseNetworkAddress(text);
        PortName name;
        if (parsed.address) {
            name.kind = PortName::Kind::Network;
            name.network = std::move(*parsed.address);
        } else {
            // The kind stays Invalid, its default; the problem tells this case from an empty text
            // or a COM number out of range, which carry none.
            name.problem = std::move(parsed.problem);
        }
        return name;
    }
    std::string_view com = text;
    if (com.starts_with(kWindowsPrefix))
        com.remove_prefix(kWindowsPrefix.size());
    // The prefix test comes first because it guarantees the three characters that substr(3) skips.
    // "COM" alone and "COM3a" fail the digit test and end up as device paths.
    if (startsWithComIgnoringCase(com) && allDigits(com.substr(3))) {
        const std::string_view digits = com.substr(3);
        // Bounds n to 99999, so the sum fits an int. Zeros count: "COM007" is 7, "COM000007" is
        // Invalid.
        if (digits.size() > kMostDigits)
            return {};
        int n = 0;
        for (const char c : digits)
            n = n * 10 + (c - '0');
        const int highest = range == ComRange::Listed ? kComPortCount : 99999;
        if (n < 1 || n > highest)
            return {};
        return {PortName::Kind::Com, n, {}};
    }
    return {PortName::Kind::Device, 0, std::string(text)};
}

std::string portNameText(const PortName& name)
{
    switch (name.kind) {
    case PortName::Kind::Com: return "COM" + std::to_string(name.number);
    case PortName::Kind::Device: return name.device;
    case PortName::Kind::Network: return networkAddressText(name.network);
    case PortName::Kind::Invalid: break;
    }
    return {};
}

}  // namespace rv

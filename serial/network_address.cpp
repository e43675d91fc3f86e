/*
 * Turns a gateway address into framing, host and port, and back into text. Parsing runs from left
 * to right: the scheme picks the framing, the host is cut off the front of the remaining view, and
 * what is left must be empty or a colon with a port. The first check that fails ends the parse
 * with a message for the operator, so a result holds either an address or a problem.
 */
#include "serial/network_address.h"

#include <algorithm>
#include <cctype>

namespace rv {
namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kForms = "tcp://HOST:PORT or mbtcp://HOST[:PORT]";

bool isLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return result;
}

bool isNameCharacter(char c)
{
    return isLetter(c) || isDigit(c) || c == '.' || c == '-' || c == '_';
}

bool isIpv6Character(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

ParsedNetworkAddress refused(std::string problem)
{
    return {std::nullopt, std::move(problem)};
}

std::optional<std::uint16_t> parsePort(std::string_view digits)
{
    // Five digits at most keep the value at 99999 or below, so it cannot overflow before the range
    // check. Leading zeros count as digits: "00502" gives 502, "000502" is refused.
    if (digits.empty() || digits.size() > 5 || !std::ranges::all_of(digits, isDigit))
        return std::nullopt;
    unsigned value = 0;
    for (const char c : digits)
        value = value * 10 + static_cast<unsigned>(c - '0');
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

bool isNetworkAddressText(std::string_view text)
{
    const std::size_t end = text.find(kSchemeEnd);
    return end != std::string_view::npos && end > 0 &&
           std::ranges::all_of(text.substr(0, end), [](char c) { return isLetter(c) || isDigit(c) || c == '+'; }) &&
           isLetter(text.front());
}

ParsedNetworkAddress parseNetworkAddress(std::string_view text)
{
    if (!isNetworkAddressText(text))
        return refused("not a network address (" + std::string(kForms) + ")");
    const std::size_t schemeEnd = text.find(kSchemeEnd);
    const std::string scheme = lowered(text.substr(0, schemeEnd));
    NetworkAddress address;
    if (scheme == "tcp")
        address.framing = NetworkFraming::RawRtu;
    else if (scheme == "mbtcp")
        address.framing = NetworkFraming::ModbusTcp;
    else
        return refused("unknown scheme '" + scheme + "://' (" + std::string(kForms) + ")");

    std::string_view rest = text.substr(schemeEnd + kSchemeEnd.size());
    std::string_view host;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return refused("the IPv6 address has no closing ']'");
        host = rest.substr(1, close - 1);
        if (host.find(':') == std::string_view::npos || !std::ranges::all_of(host, isIpv6Character))
            return refused("'" + std::string(host) + "' in brackets is not an IPv6 address");
        rest.remove_prefix(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return refused("only ':PORT' may follow the IPv6 address");
    } else {
        host = rest.substr(0, rest.find(':'));
        rest.remove_prefix(host.size());
        if (rest.size() > 1 && rest.substr(1).find(':') != std::string_view::npos)
            return refused("an IPv6 address goes in brackets: [" + std::string(host) + std::string(rest) + "]");
        if (const auto bad = std::ranges::find_if_not(host, isNameCharacter); bad != host.end())
            return refused(std::string("'") + *bad + "' cannot be in a host name");
    }
    if (host.empty())
        return refused("the host is missing (" + std::string(kForms) + ")");
    address.host = std::string(host);

    if (rest.empty()) {
        if (address.framing == NetworkFraming::RawRtu)
            return refused("tcp:// needs a port: tcp://HOST:PORT");
        address.port = kModbusTcpPort;
        return {address, {}};
    }
    const std::optional<std::uint16_t> port = parsePort(rest.substr(1));
    if (!port)
        return refused("the port '" + std::string(rest.substr(1)) + "' is not a number from 1 to 65535");
    address.port = *port;
    return {address, {}};
}

std::string networkAddressText(const NetworkAddress& address)
{
    // parseNetworkAddress lets a colon into a host only from brackets, so one colon is enough to
    // tell IPv6.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return std::string(address.framing == NetworkFraming::ModbusTcp ? "mbtcp://" : "tcp://") +
           (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace rv

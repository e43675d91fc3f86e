/*
 * Splits a broker address into TLS choice, host and port, and writes one back as text. Parsing
 * goes from left to right, scheme, host, then port, and returns at the first fault with a message,
 * so a BrokerUrl comes back only when every check has passed. The scheme is matched in lower case
 * only.
 */
#include "publish/broker_url.h"

#include <charconv>

namespace rv::publish {

std::variant<BrokerUrl, BrokerUrlError> ParseBrokerUrl(std::string_view text)
{
    BrokerUrl url;
    std::string_view rest;
    if (text.starts_with("mqtt://")) {
        rest = text.substr(7);
    } else if (text.starts_with("mqtts://")) {
        rest = text.substr(8);
        url.tls = true;
        // Set before the port is parsed, so an explicit port still replaces it.
        url.port = 8883;
    } else {
        return BrokerUrlError{"mqtt://HOST[:PORT] or mqtts://HOST[:PORT] is needed"};
    }
    std::string_view host;
    std::string_view port;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return BrokerUrlError{"an IPv6 address needs its closing ]"};
        // For [::1]:1884, close is 4: the host is the 3 characters from index 1, and after is
        // :1884.
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return BrokerUrlError{"only :PORT may follow the host"};
        if (!after.empty())
            port = after.substr(1);
        else
            port = {};
        if (!after.empty() && port.empty())
            return BrokerUrlError{"the port after ':' is missing"};
    } else {
        const std::size_t colon = rest.find(':');
        // Without a colon, find gives npos and substr takes the whole rest.
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty())
                return BrokerUrlError{"the port after ':' is missing"};
        }
    }
    if (host.empty())
        return BrokerUrlError{"the host is missing"};
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == '_' || c == ':';
        if (!allowed)
            return BrokerUrlError{"the host may hold letters, digits, '.', '-', '_' (and ':' in brackets) only; "
                                  "no path, user or query"};
    }
    if (!rest.starts_with('[') && host.find(':') != std::string_view::npos)
        return BrokerUrlError{"an IPv6 address goes in brackets: [::1]"};
    if (!port.empty()) {
        // Wider than the 16-bit port, so 70000 is parsed whole and refused by the range check
        // instead of wrapping. The end check refuses trailing text such as 1883/path.
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return BrokerUrlError{"the port must be a whole number 1-65535"};
        url.port = static_cast<std::uint16_t>(value);
    }
    url.host = std::string(host);
    return url;
}

std::string BrokerUrlText(const BrokerUrl& url)
{
    const bool bracketed = url.host.find(':') != std::string::npos;
    return std::string(url.tls ? "mqtts://" : "mqtt://") + (bracketed ? "[" + url.host + "]" : url.host) + ":" +
           std::to_string(url.port);
}

}  // namespace rv::publish

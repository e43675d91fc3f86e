#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace rv::publish {

// Where rv7316e-cli poll --mqtt publishes: mqtt://HOST[:PORT] (port 1883)
// or mqtts://HOST[:PORT] (TLS, port 8883). HOST is a name, an IPv4 address
// or an IPv6 address in brackets ([::1]); nothing may follow the port.
struct BrokerUrl {
    bool tls = false;
    std::string host;
    std::uint16_t port = 1883;
};

// What is wrong with a --mqtt value, for its usage error.
struct BrokerUrlError {
    std::string reason;
};

std::variant<BrokerUrl, BrokerUrlError> ParseBrokerUrl(std::string_view text);

// The URL again, with the port always given: "mqtts://broker.lan:8883".
std::string BrokerUrlText(const BrokerUrl& url);

}  // namespace rv::publish

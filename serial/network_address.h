#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rv {

// How a gateway carries the sensor's frames over TCP.
enum class NetworkFraming {
    RawRtu,     // "tcp://": the serial line's bytes as they are, CRC included
    ModbusTcp,  // "mbtcp://": MBAP header and PDU, no CRC; the unit id is the station
};

// The port Modbus TCP gateways listen on unless told otherwise.
inline constexpr std::uint16_t kModbusTcpPort = 502;

// A gateway adds its own serial timing and the network's delay to the
// sensor's: a reply timeout tuned for a wire is too short for it.
inline constexpr std::chrono::milliseconds kNetworkReplyTimeout{1000};

// How long a connection may take before the gateway counts as unreachable.
inline constexpr std::chrono::milliseconds kNetworkConnectTimeout{3000};

// A gateway's address: "tcp://HOST:PORT" or "mbtcp://HOST[:PORT]".
struct NetworkAddress {
    NetworkFraming framing = NetworkFraming::RawRtu;
    std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t port = 0;

    friend bool operator==(const NetworkAddress&, const NetworkAddress&) = default;
};

struct ParsedNetworkAddress {
    std::optional<NetworkAddress> address;
    std::string problem;  // why the text is no address; set when address is empty
};

// Whether the text is meant as a network address: it begins with a scheme
// ("letters://"), whether or not one this program knows.
bool isNetworkAddressText(std::string_view text);

// Reads "tcp://HOST:PORT" or "mbtcp://HOST[:PORT]" (schemes in either case).
// HOST is a name or an IPv4 address (letters, digits, '.', '-', '_'), or an
// IPv6 address in brackets; PORT is 1-65535. Nothing may follow the port.
ParsedNetworkAddress parseNetworkAddress(std::string_view text);

// The address as the programs show it, IPv6 in brackets, the port always
// given: "mbtcp://[::1]:502".
std::string networkAddressText(const NetworkAddress& address);

}  // namespace rv

#include "sim_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace rv::sim {

namespace {

template <typename Number>
std::optional<Number> parseNumber(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A number from_chars takes but no setting can hold: nan, inf.
bool isNonFinite(std::string_view text)
{
    const auto value = parseNumber<double>(text);
    return value && !std::isfinite(*value);
}

std::optional<double> parsePercent(std::string_view text)
{
    const auto value = parseNumber<double>(text);
    if (!value || !std::isfinite(*value) || *value < 0 || *value > 100)
        return std::nullopt;
    return value;
}

std::optional<std::chrono::nanoseconds> parseMilliseconds(std::string_view text)
{
    const auto value = parseNumber<double>(text);
    if (!value || !std::isfinite(*value) || *value < 0 || *value > 60'000)
        return std::nullopt;
    return std::chrono::nanoseconds{static_cast<long long>(*value * 1e6)};
}

// A time between two bytes of noise: more than none.
std::optional<std::chrono::nanoseconds> parseInterval(std::string_view text)
{
    const auto value = parseMilliseconds(text);
    if (!value || *value <= std::chrono::nanoseconds(0))
        return std::nullopt;
    return value;
}

// Each option that takes a value stores it, or says it cannot.
using ValueSetter = std::function<bool(SimOptions&, std::string_view)>;

template <typename Parsed, typename Store>
ValueSetter setter(std::optional<Parsed> (*parse)(std::string_view), Store store)
{
    return [parse, store](SimOptions& options, std::string_view text) {
        const auto value = parse(text);
        if (value)
            store(options, *value);
        return value.has_value();
    };
}

std::optional<std::string> parsePath(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<std::uint8_t> parseAddress(std::string_view text)
{
    const auto value = parseNumber<unsigned>(text);
    if (!value || *value < 1 || *value > kHighestAddress)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

// "ADDR=v1,v2,...": the address and its readings in hundredths of a percent.
using MoistureScript = std::pair<std::uint8_t, std::vector<std::uint16_t>>;

std::optional<MoistureScript> parseMoistureScript(std::string_view text)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    const auto address = parseAddress(text.substr(0, equals));
    if (!address)
        return std::nullopt;
    std::vector<std::uint16_t> values;
    std::string_view rest = text.substr(equals + 1);
    while (true) {
        const std::size_t comma = rest.find(',');
        const auto percent = parsePercent(rest.substr(0, comma));
        if (!percent)
            return std::nullopt;
        values.push_back(static_cast<std::uint16_t>(std::lround(*percent * 100)));
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    return MoistureScript{*address, std::move(values)};
}

std::optional<std::size_t> parseSensorCount(std::string_view text)
{
    const auto value = parseNumber<std::size_t>(text);
    if (!value || *value < 1 || *value > kHighestAddress)
        return std::nullopt;
    return value;
}

// "[HOST:]PORT", HOST a name, an IPv4 address or an IPv6 address in
// brackets; PORT 0-65535.
std::optional<ListenAddress> parseListenAddress(std::string_view text)
{
    ListenAddress address;
    std::string_view port = text;
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        address.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (colon == 0)
            return std::nullopt;
        address.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    const auto number = parseNumber<std::uint16_t>(port);
    if (!number)
        return std::nullopt;
    address.port = *number;
    return address;
}

// What the command line says about the sensors, before they are laid out.
struct LineLayout {
    std::vector<std::uint8_t> addresses;
    std::size_t count = 0;  // 0: one per address, or a single sensor
    bool drift = false;
    bool ignoreWrites = false;
    std::vector<MoistureScript> scripts;
};

// One sensor per address; with a count, that many at consecutive
// addresses from the address given (1 unless told). The first keeps the
// default registers, each further one reads 1.00 % more moisture and one
// more volt, so a master can tell them apart.
std::optional<std::string> layOut(const LineLayout& layout, std::vector<SensorSetup>& sensors)
{
    std::vector<std::uint8_t> addresses = layout.addresses;
    if (layout.count > 0) {
        if (addresses.size() > 1 && addresses.size() != layout.count)
            return "--sensors " + std::to_string(layout.count) + " does not match the " +
                   std::to_string(addresses.size()) + " addresses given";
        if (addresses.size() <= 1) {
            const unsigned first = addresses.empty() ? kDefaultAddress : addresses.front();
            if (first + layout.count - 1 > kHighestAddress)
                return "--sensors " + std::to_string(layout.count) + " from address " + std::to_string(first) +
                       " goes past address " + std::to_string(kHighestAddress);
            addresses.clear();
            for (std::size_t i = 0; i < layout.count; ++i)
                addresses.push_back(static_cast<std::uint8_t>(first + i));
        }
    }
    if (addresses.empty())
        addresses.push_back(kDefaultAddress);
    sensors.clear();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (addresses[j] == addresses[i])
                return "address " + std::to_string(addresses[i]) + " is given twice";
        }
        SensorSetup setup{addresses[i], kDefaultRegisters, layout.drift, layout.ignoreWrites};
        setup.registers[kMoisture] = static_cast<std::uint16_t>(setup.registers[kMoisture] + 100 * i);
        setup.registers[kVoltage] = static_cast<std::uint16_t>(setup.registers[kVoltage] + i);
        sensors.push_back(setup);
    }
    for (const auto& [address, values] : layout.scripts) {
        const auto sensor = std::find_if(sensors.begin(), sensors.end(),
                                         [address](const SensorSetup& s) { return s.address == address; });
        if (sensor == sensors.end())
            return "--script-moisture: no sensor at address " + std::to_string(address);
        sensor->moistureScript = values;
    }
    return std::nullopt;
}

std::map<std::string_view, ValueSetter> valueOptions(LineLayout& layout)
{
    return {
        {"--address", setter(parseAddress, [&layout](SimOptions&, std::uint8_t v) { layout.addresses.push_back(v); })},
        {"--sensors", setter(parseSensorCount, [&layout](SimOptions&, std::size_t v) { layout.count = v; })},
        {"--script-moisture", setter(parseMoistureScript, [&layout](SimOptions&, MoistureScript v) {
             layout.scripts.push_back(std::move(v));
         })},
        {"--link", setter(parsePath, [](SimOptions& o, std::string v) { o.linkPath = std::move(v); })},
        {"--log", setter(parsePath, [](SimOptions& o, std::string v) { o.logPath = std::move(v); })},
        {"--seed", setter(parseNumber<std::uint32_t>, [](SimOptions& o, std::uint32_t v) { o.faults.seed = v; })},
        {"--corrupt-crc", setter(parsePercent, [](SimOptions& o, double v) { o.faults.corruptPercent = v; })},
        {"--drop", setter(parsePercent, [](SimOptions& o, double v) { o.faults.dropPercent = v; })},
        {"--exception", setter(parsePercent, [](SimOptions& o, double v) { o.faults.exceptionPercent = v; })},
        {"--garbage", setter(parseNumber<std::size_t>, [](SimOptions& o, std::size_t v) { o.faults.garbageBytes = v; })},
        {"--faults-for", setter(parseNumber<std::size_t>, [](SimOptions& o, std::size_t v) { o.faults.faultyReplies = v; })},
        {"--split-gap", setter(parseMilliseconds, [](SimOptions& o, std::chrono::nanoseconds v) { o.pacing.splitGap = v; })},
        {"--babble", setter(parseInterval, [](SimOptions& o, std::chrono::nanoseconds v) { o.noise.every = v; })},
        {"--late", setter(parseMilliseconds, [](SimOptions& o, std::chrono::nanoseconds v) { o.pacing.late = v; })},
        {"--tcp-listen", setter(parseListenAddress, [](SimOptions& o, ListenAddress v) { o.listen = v; })},
        {"--mbtcp-listen", setter(parseListenAddress,
                                  [](SimOptions& o, ListenAddress v) {
                                      v.modbusTcp = true;
                                      o.listen = v;
                                  })},
        {"--vanish-after", setter(parseNumber<std::size_t>, [](SimOptions& o, std::size_t v) { o.vanishAfter = v; })},
    };
}

}  // namespace

ParsedOptions ParseSimOptions(std::span<const std::string_view> arguments)
{
    LineLayout layout;
    const auto withValue = valueOptions(layout);
    SimOptions options;
    // Help and version are answered whatever else the line holds.
    for (const std::string_view argument : arguments) {
        options.help = options.help || argument == "--help" || argument == "-h";
        options.version = options.version || argument == "--version" || argument == "-V";
    }
    if (options.help || options.version)
        return {options, {}};
    int listens = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--drift") {
            layout.drift = true;
        } else if (argument == "--ignore-writes") {
            layout.ignoreWrites = true;
        } else if (argument == "--wire-pace") {
            options.pacing.wirePace = true;
        } else if (argument == "--flood") {
            options.noise.flood = true;
        } else if (const auto found = withValue.find(argument); found != withValue.end()) {
            if (i + 1 == arguments.size())
                return {std::nullopt, std::string(argument) + " needs a value"};
            const std::string_view value = arguments[++i];
            if (argument == "--tcp-listen" || argument == "--mbtcp-listen")
                ++listens;
            if (!found->second(options, value))
                return {std::nullopt, "invalid value for " + std::string(argument) + ": " + std::string(value) +
                                          (isNonFinite(value) ? " is not a finite number" : "")};
        } else if (!argument.starts_with('-')) {
            return {std::nullopt, "unexpected argument: " + std::string(argument)};
        } else {
            return {std::nullopt, "unknown option: " + std::string(argument)};
        }
    }
    if (listens > 1)
        return {std::nullopt, "--tcp-listen and --mbtcp-listen: one listener per simulator"};
    if (options.listen && !options.linkPath.empty())
        return {std::nullopt, "--link names the terminal, and a listener has none"};
    if (auto error = layOut(layout, options.sensors))
        return {std::nullopt, std::move(*error)};
    options.noise.seed = options.faults.seed;
    return {options, {}};
}

std::string SimUsage()
{
    return "Usage: rv7316e-sim [options]\n"
           "An RV7316E soil-moisture sensor answering Modbus RTU on a pseudo-terminal, or\n"
           "behind a serial-to-Ethernet gateway on a TCP port. Prints the terminal's device\n"
           "path, or the gateway's address, as the first line of standard output.\n"
           "\n"
           "  --address N        station address, 1-250 (default 1); 250 is always answered too.\n"
           "                     Given more than once: one sensor per address on the line\n"
           "  --sensors N        N sensors on the line (1-250), at consecutive addresses from\n"
           "                     --address; each further one reads 1.00 % more moisture and\n"
           "                     one more volt. With more than one, their replies to the\n"
           "                     common address 250 collide into garbled bytes\n"
           "  --ignore-writes    echo every write without taking it, as a locked sensor\n"
           "  --link PATH        make PATH a symlink to the device (replaced if present,\n"
           "                     removed on exit), so the path survives a restart\n"
           "  --drift            moisture moves by 0.07 % on every read, wrapping at 100 %\n"
           "  --script-moisture ADDR=V1,V2,...\n"
           "                     the sensor at ADDR reads V1 % on its first answered read,\n"
           "                     V2 % on the next, and so on, then keeps the last value\n"
           "                     (0-100, no drift); may be given once for each sensor\n"
           "  --wire-pace        time replies as on a 9600 baud 8N1 line: start after the\n"
           "                     request's transmission and a 3.5-character silence, then\n"
           "                     write one byte every 1.0417 ms\n"
           "  --tcp-listen [HOST:]PORT\n"
           "                     no terminal: a transparent gateway (RTU over TCP) on\n"
           "                     HOST (default 127.0.0.1), PORT 0 for any free port;\n"
           "                     one connection at a time, a new one replaces the old\n"
           "  --mbtcp-listen [HOST:]PORT\n"
           "                     no terminal: a Modbus TCP gateway; a unit id no sensor\n"
           "                     answers, and a reply dropped or failing its CRC, get\n"
           "                     exception 0B (target device failed to respond)\n"
           "  --log PATH         one line per reply with the registers held, and one when\n"
           "                     its last byte was written (monotonic ns); '-' for stderr\n"
           "\n"
           "Faults (off by default):\n"
           "  --corrupt-crc PCT  flip one bit in PCT % of replies, leaving the CRC as it was\n"
           "  --drop PCT         send no reply to PCT % of requests (they still take effect)\n"
           "  --exception PCT    answer PCT % of reads with exception 04 instead of data\n"
           "  --garbage N        send N random bytes before every reply\n"
           "  --split-gap MS     write replies one byte at a time, MS milliseconds apart\n"
           "  --late MS          send every reply MS milliseconds late\n"
           "  --faults-for N     apply the faults above to the first N replies only\n"
           "  --vanish-after N   after N replies, close the terminal and exit with status 0\n"
           "                     when the next request arrives, as a pulled USB adapter\n"
           "                     (a listener closes the connection and stops listening)\n"
           "  --babble MS        a babbling line: one random byte every MS milliseconds\n"
           "                     (more than 0), requests or not, among the replies\n"
           "  --flood            random bytes as fast as the terminal or the connection\n"
           "                     takes them, among the replies\n"
           "  --seed N           seed of the fault decisions and the noise (default 1)\n"
           "  -h, --help         show this text\n"
           "  -V, --version      show the program's version\n";
}

}  // namespace rv::sim

#include "sim_options.h"

#include <charconv>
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

std::optional<double> parsePercent(std::string_view text)
{
    const auto value = parseNumber<double>(text);
    if (!value || *value < 0 || *value > 100)
        return std::nullopt;
    return value;
}

std::optional<std::chrono::nanoseconds> parseMilliseconds(std::string_view text)
{
    const auto value = parseNumber<double>(text);
    if (!value || *value < 0 || *value > 60'000)
        return std::nullopt;
    return std::chrono::nanoseconds{static_cast<long long>(*value * 1e6)};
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

std::map<std::string_view, ValueSetter> valueOptions()
{
    return {
        {"--address", setter(parseAddress, [](SimOptions& o, std::uint8_t v) { o.sensor.address = v; })},
        {"--link", setter(parsePath, [](SimOptions& o, std::string v) { o.linkPath = std::move(v); })},
        {"--log", setter(parsePath, [](SimOptions& o, std::string v) { o.logPath = std::move(v); })},
        {"--seed", setter(parseNumber<std::uint32_t>, [](SimOptions& o, std::uint32_t v) { o.faults.seed = v; })},
        {"--corrupt-crc", setter(parsePercent, [](SimOptions& o, double v) { o.faults.corruptPercent = v; })},
        {"--drop", setter(parsePercent, [](SimOptions& o, double v) { o.faults.dropPercent = v; })},
        {"--exception", setter(parsePercent, [](SimOptions& o, double v) { o.faults.exceptionPercent = v; })},
        {"--garbage", setter(parseNumber<std::size_t>, [](SimOptions& o, std::size_t v) { o.faults.garbageBytes = v; })},
        {"--faults-for", setter(parseNumber<std::size_t>, [](SimOptions& o, std::size_t v) { o.faults.faultyReplies = v; })},
        {"--split-gap", setter(parseMilliseconds, [](SimOptions& o, std::chrono::nanoseconds v) { o.pacing.splitGap = v; })},
        {"--late", setter(parseMilliseconds, [](SimOptions& o, std::chrono::nanoseconds v) { o.pacing.late = v; })},
        {"--vanish-after", setter(parseNumber<std::size_t>, [](SimOptions& o, std::size_t v) { o.vanishAfter = v; })},
    };
}

}  // namespace

ParsedOptions ParseSimOptions(std::span<const std::string_view> arguments)
{
    const auto withValue = valueOptions();
    SimOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--drift") {
            options.sensor.drift = true;
        } else if (argument == "--wire-pace") {
            options.pacing.wirePace = true;
        } else if (const auto found = withValue.find(argument); found != withValue.end()) {
            if (i + 1 == arguments.size())
                return {std::nullopt, std::string(argument) + " needs a value"};
            const std::string_view value = arguments[++i];
            if (!found->second(options, value))
                return {std::nullopt, "invalid value for " + std::string(argument) + ": " +
                                          std::string(value)};
        } else {
            return {std::nullopt, "unknown option: " + std::string(argument)};
        }
    }
    return {options, {}};
}

std::string SimUsage()
{
    return "Usage: rv7316e-sim [options]\n"
           "An RV7316E soil-moisture sensor answering Modbus RTU on a pseudo-terminal.\n"
           "Prints the terminal's device path as the first line of standard output.\n"
           "\n"
           "  --address N        station address, 1-250 (default 1); 250 is always answered too\n"
           "  --link PATH        make PATH a symlink to the device (replaced if present,\n"
           "                     removed on exit), so the path survives a restart\n"
           "  --drift            moisture moves by 0.07 % on every read, wrapping at 100 %\n"
           "  --wire-pace        time replies as on a 9600 baud 8N1 line: start after the\n"
           "                     request's transmission and a 3.5-character silence, then\n"
           "                     write one byte every 1.0417 ms\n"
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
           "  --seed N           seed of the fault decisions (default 1)\n"
           "  --help             show this text\n";
}

}  // namespace rv::sim

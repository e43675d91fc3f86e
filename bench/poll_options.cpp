/*
 * Turns pairs of option name and value into PollOptions, hands them to the bench callback and maps
 * the outcome to an exit status. Parsing ends before the callback starts, so a rejected command
 * line never runs it.
 */
#include "poll_options.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>

namespace rv::bench {

namespace {

std::optional<long> numberOf(std::string_view text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops without an error at the first character it can't use, so "50ms" would pass
    // as 50 but for the check against the end of the text.
    if (error != std::errc{} || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

std::optional<PollOptions> parseOptions(std::span<char* const> arguments, long polls)
{
    // With an even count, arguments[i + 1] below stays in range.
    if (arguments.size() % 2 != 0)
        return std::nullopt;
    PollOptions options;
    options.polls = polls;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string_view name = arguments[i];
        if (name == "--mbpoll") {
            options.mbpoll = arguments[i + 1];
            continue;
        }
        const auto value = numberOf(arguments[i + 1]);
        if (!value || (name != "--polls" && name != "--interval"))
            return std::nullopt;
        (name == "--polls" ? options.polls : options.intervalMs) = *value;
    }
    return options;
}

}  // namespace

int RunPollBench(std::string_view name, std::span<char* const> arguments, long polls,
                 const std::function<int(const PollOptions&)>& bench)
{
    // A string_view need not end in a null character, which %s relies on.
    const std::string program(name);
    const auto options = parseOptions(arguments, polls);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--polls N] [--interval MS] [--mbpoll PATH]\n", program.c_str());
        return 2;
    }
    try {
        return bench(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
        return 1;
    }
}

}  // namespace rv::bench

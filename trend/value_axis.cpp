/*
 * Turns text into a fixed value range or a duration, and applies such a range to a frame. Values
 * stay integers in hundredths, so parsing brings in no rounding. Text that breaks a parser's
 * limits gives nullopt, and FixValueRange depends on low being strictly below high, which
 * ParseValueRange checks.
 */
#include "trend/value_axis.h"

#include "trend/decimal_digits.h"

#include <array>
#include <utility>

namespace rv {

namespace {

// The moisture register's range (sensor/register_map.h's sign rule).
constexpr std::int32_t kLeastHundredths = -(65536 - 20001);
constexpr std::int32_t kMostHundredths = 20000;

std::optional<long> wholeDigits(std::string_view text, std::size_t most)
{
    if (text.size() > most)
        return std::nullopt;
    return DecimalDigits(text);
}

// "-12.5" as -1250.
std::optional<std::int32_t> hundredthsOf(std::string_view text)
{
    // The sign comes off first so that it covers the fraction too: "-0.5" has a whole part of 0
    // and still gives -50.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::optional<long> whole = wholeDigits(text.substr(0, point), 4);
    long fraction = 0;
    if (point != std::string_view::npos) {
        const std::string_view decimals = text.substr(point + 1);
        const std::optional<long> digits = wholeDigits(decimals, 2);
        if (!digits)
            return std::nullopt;
        // A single decimal is tenths: the 5 of "12.5" counts as 50, as in "12.50".
        fraction = decimals.size() == 1 ? *digits * 10 : *digits;
    }
    if (!whole)
        return std::nullopt;
    const long value = (*whole * 100 + fraction) * (negative ? -1 : 1);
    if (value < kLeastHundredths || value > kMostHundredths)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<ValueRange> ParseValueRange(std::string_view text)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::int32_t> low = hundredthsOf(text.substr(0, comma));
    const std::optional<std::int32_t> high = hundredthsOf(text.substr(comma + 1));
    if (!low || !high || *low >= *high)
        return std::nullopt;
    return ValueRange{*low, *high};
}

void FixValueRange(TrendFrame& frame, ValueRange range)
{
    frame.low = range.low;
    frame.high = range.high;
    frame.ticks = 6;
    // Round steps when the range allows them (0 to 60 in steps of 10),
    // fewest first.
    const std::int32_t span = range.high - range.low;
    // For 0 to 6000, 4 steps give 1500 and 5 give 1200, neither round; 6 give 1000, hence 7 ticks.
    // For 0 to 9000 nothing fits and the 6 ticks set above stay.
    for (int steps = 4; steps <= 8; ++steps) {
        if (span % steps != 0)
            continue;
        std::int32_t step = span / steps;
        // Only the leading digits matter for roundness. A step of zero would never leave this
        // loop, so the span must be positive.
        while (step % 10 == 0)
            step /= 10;
        if (step == 1 || step == 2 || step == 5) {
            frame.ticks = steps + 1;
            return;
        }
    }
}

std::optional<std::int64_t> ParseDurationMs(std::string_view text)
{
    constexpr std::array<std::pair<char, std::int64_t>, 4> kUnits{
        {{'s', 1000}, {'m', 60'000}, {'h', 3'600'000}, {'d', 86'400'000}}};
    // The shortest valid text is one digit and a unit; this also keeps size() - 1 from wrapping on
    // empty text.
    if (text.size() < 2)
        return std::nullopt;
    const std::optional<long> count = wholeDigits(text.substr(0, text.size() - 1), 5);
    if (!count || *count < 1)
        return std::nullopt;
    for (const auto& [unit, ms] : kUnits)
        if (text.back() == unit)
            return *count * ms;
    return std::nullopt;
}

}  // namespace rv

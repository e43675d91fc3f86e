/*
 * Reads numbers from typed text and converts them to narrower types. ParseNumber() trims blanks,
 * checks the grammar itself and only then lets from_chars compute the value; IsNumeric() and
 * ToSingle() build on it. ToByte() and ToInt32() share one rounding step and test the range after
 * it, while CounterText() goes back from number to text.
 */
#include "numeric_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace rv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts [sign] digits [. digits] [(e|E) [sign] digits], with at least one
// digit in the mantissa.
bool isDecimalNumber(std::string_view text)
{
    std::size_t i = 0;
    const auto digitsFrom = [&](std::size_t from) {
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Digits on both sides of the point count together, so "5." and ".5" pass but "." does not.
    std::size_t mantissaDigits = digitsFrom(i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissaDigits += digitsFrom(i);
    }
    if (mantissaDigits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digitsFrom(i) == 0)
            return false;
    }
    // Anything left over, such as the x in 0x10, makes the text no number.
    return i == text.size();
}

// The decimal exponent of the leading significant digit of a numeric text
// (1234 -> 3, 0.05 -> -2), used to tell overflow from underflow.
long long leadingExponent(std::string_view text)
{
    long long exponent = 0;
    const std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (char c : digits) {
            exponent = exponent * 10 + (c - '0');
            // Far past the range of a double already; stopping here keeps a long exponent from
            // overflowing.
            if (exponent > 1'000'000'000)
                break;
        }
        if (negative)
            exponent = -exponent;
        // Cut off so that the exponent's digits are not taken for significant ones below.
        text = text.substr(0, e);
    }
    const std::size_t point = std::min(text.find('.'), text.size());
    const std::size_t firstSignificant = text.find_first_of("123456789");
    if (firstSignificant == std::string_view::npos)
        return 0;
    // 12e400 has its point at 2 and its first significant digit at 0, giving 400 + 2 - 1 = 401.
    if (firstSignificant < point)
        return exponent + static_cast<long long>(point - firstSignificant) - 1;
    return exponent - static_cast<long long>(firstSignificant - point);
}

double roundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5)
        return floor;
    if (fraction > 0.5)
        return floor + 1;
    // Exactly halfway, the even neighbour wins: for -2.5 the floor -3 is odd, so the result is -2.
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<double> ParseNumber(std::string_view text)
{
    text = TrimBlanks(text);
    // The check must come first, as from_chars would also take "inf" and "nan". It also ensures
    // that text is not empty for front() below.
    if (!isDecimalNumber(text))
        return std::nullopt;
    // from_chars takes no leading '+'.
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not a number the console can use.
        if (leadingExponent(text) < 0)
            return 0.0;
        return std::nullopt;
    }
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool IsNumeric(std::string_view text)
{
    return ParseNumber(text).has_value();
}

double Int(double value)
{
    return std::floor(value);
}

std::optional<std::uint8_t> ToByte(double value)
{
    // NaN would pass both range comparisons below and reach the cast, which is undefined for it.
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = roundHalfEven(value);
    // Tested after rounding: -0.5 becomes 0 and is accepted, 255.5 becomes 256 and is refused.
    if (rounded < 0 || rounded > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(rounded);
}

std::optional<std::int32_t> ToInt32(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = roundHalfEven(value);
    if (rounded < std::numeric_limits<std::int32_t>::min()
        || rounded > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

std::optional<float> ToSingle(std::string_view text)
{
    const std::optional<double> value = ParseNumber(text);
    // Checked before the cast, since converting a double beyond the float range is undefined.
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(*value);
}

std::string CounterText(double value)
{
    char buffer[64];
    std::to_chars_result result{};
    // Whole numbers go through an integer because to_chars on a double picks the shortest form,
    // which for 100000 is 1e+05.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {buffer, result.ptr};
}

}  // namespace rv

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rv {

// How the console reads numbers out of its text boxes. A numeric text is a
// plain decimal number: optional blanks around it, an optional sign, digits
// with an optional decimal point, and an optional exponent (1e3, 2.5E-1).
// Hex, thousands separators, a lone sign or point and empty text are not
// numbers. Parsing never depends on the process locale.

// The text without the blanks (spaces and tabs) around it, as the numeric
// text and the lists typed into the monitor allow them.
std::string_view TrimBlanks(std::string_view text);

// The number a numeric text stands for, or nothing when the text is not
// numeric (a value beyond the range of a double is not numeric either).
std::optional<double> ParseNumber(std::string_view text);

bool IsNumeric(std::string_view text);

// The whole-number part, rounded toward negative infinity: Int(-1.5) is -2.
double Int(double value);

// Round half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), then fail when the
// result is out of range.
std::optional<std::uint8_t> ToByte(double value);
std::optional<std::int32_t> ToInt32(double value);

// A numeric text as a 32-bit float; nothing when the text is not numeric or
// beyond the float range.
std::optional<float> ToSingle(std::string_view text);

// The text a counter label shows for a number: decimal, without a decimal
// point when the number is whole (2, not 2.0).
std::string CounterText(double value);

}  // namespace rv

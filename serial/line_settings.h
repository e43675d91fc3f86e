#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace rv {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineFormat {
    int baudRate = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    friend bool operator==(const LineFormat&, const LineFormat&) = default;
};

// Reads the "baud,parity,data,stop" text the console sets ("9600,N,8,1"):
// a positive decimal baud rate, parity N/E/O/M/S (either case), 5 to 8 data
// bits and 1, 1.5 or 2 stop bits, with no blanks. Anything else is not a line
// format at all, so a caller never applies part of a malformed text.
std::optional<LineFormat> parseLineSettings(std::string_view text);

// How long one character takes on the line: its start bit, data bits,
// parity bit and stop bits at the baud rate.
std::chrono::nanoseconds CharacterTime(const LineFormat& format);

}  // namespace rv

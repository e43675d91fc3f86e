#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv::master {

// Holding registers 0-7, the block the window reads, by the names the
// command line and the CSV log use for them.
inline constexpr int kRegisterCount = 8;
inline constexpr std::array<std::string_view, kRegisterCount> kRegisterNames{
    "moisture", "voltage", "scale", "offset", "max", "min", "da_max", "da_min"};

// "%" for the moisture, empty for the others.
std::string_view RegisterUnit(int index);

// One register word as read, and the text the window's value box shows for
// it (reply/reply_decoder.h's RegisterValueText: the same decoder).
struct RegisterReading {
    int index = 0;  // 0-7
    std::uint16_t word = 0;
    std::string text;
};

// The registers in a function 3 or 4 reply frame (CRC included) whose first
// word is register start; words beyond register 7 are left out.
std::vector<RegisterReading> ReadingsOf(std::span<const std::uint8_t> frame, int start);

}  // namespace rv::master

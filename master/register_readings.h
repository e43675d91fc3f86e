#pragma once

#include "sensor/register_map.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv::master {

// Holding registers 0-7, the block the window reads; their names and units
// (sensor/register_map.h) are the ones the command line and the CSV log use.
inline constexpr int kRegisterCount = sensor::kRegisterCount;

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
// The same in place of what readings held: a vector kept from poll to poll
// keeps its room.
void ReadingsInto(std::vector<RegisterReading>& readings, std::span<const std::uint8_t> frame, int start);

}  // namespace rv::master

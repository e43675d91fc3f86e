/*
 * Cuts a reply frame into its 16-bit words, high byte first, and keeps those that have a register
 * text.
 */
#include "master/register_readings.h"

#include "reply/reply_decoder.h"

#include <algorithm>

namespace rv::master {

std::vector<RegisterReading> ReadingsOf(std::span<const std::uint8_t> frame, int start)
{
    std::vector<RegisterReading> readings;
    ReadingsInto(readings, frame, start);
    return readings;
}

void ReadingsInto(std::vector<RegisterReading>& readings, std::span<const std::uint8_t> frame, int start)
{
    readings.clear();
    if (frame.size() < 5)
        return;
    // Data starts after address, function and byte count and stops before the two CRC bytes, even
    // if the count claims more: count 16 in a 21-byte frame gives end 19, eight words.
    const std::size_t end = std::min<std::size_t>(3 + frame[2], frame.size() - 2);
    readings.reserve((end - 3) / 2);
    for (std::size_t i = 3; i + 1 < end; i += 2) {
        const int index = start + static_cast<int>((i - 3) / 2);
        const auto word = static_cast<std::uint16_t>(frame[i] << 8 | frame[i + 1]);
        if (auto text = RegisterValueText(index, word); text && index >= 0)
            readings.push_back({index, word, std::move(*text)});
    }
}

}  // namespace rv::master

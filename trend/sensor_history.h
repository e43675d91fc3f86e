#pragma once

#include "trend/trend_sample.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace rv {

// Every poll of one sensor for the whole run, at six bytes a poll: points
// are kept in blocks of up to kBlockPoints, each with its own start time, as
// a 32-bit millisecond offset and the moisture register word (FFFF marks a
// gap; the sensor's FFFF reads as 0 and is stored so). Appending never moves
// what is stored, so a poll costs the same after a day as after a minute.
class SensorHistory {
public:
    // A day at one poll a second fills 22 blocks.
    static constexpr std::size_t kBlockPoints = 4096;

    // word is the moisture register as received, none for a gap. A time
    // earlier than the last one (the clock was set back) is taken as the
    // last one, so the history stays in order.
    void append(std::int64_t timeMs, std::optional<std::uint16_t> word);
    void clear();

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The sample at index, which must be below size().
    TrendSample at(std::size_t index) const;

    // The index of the first sample at or after timeMs (size() when none).
    std::size_t lowerBound(std::int64_t timeMs) const;

    // Calls visit(const TrendSample&) for the samples from index first up to
    // (not including) last, in order.
    template <typename Visit>
    void forEach(std::size_t first, std::size_t last, Visit&& visit) const
    {
        std::size_t index = first;
        while (index < last) {
            const Block& block = blockOf(index);
            const std::size_t end = std::min(last, block.firstIndex + block.count);
            for (; index < end; ++index)
                visit(sampleOf(block, index - block.firstIndex));
        }
    }

    // Bytes held for the samples, blocks included.
    std::size_t memoryBytes() const;

private:
    struct Block {
        std::int64_t baseMs = 0;
        std::size_t firstIndex = 0;
        std::size_t count = 0;
        std::array<std::int32_t, kBlockPoints> offsets{};
        std::array<std::uint16_t, kBlockPoints> words{};
    };

    const Block& blockOf(std::size_t index) const;
    static TrendSample sampleOf(const Block& block, std::size_t slot);

    std::vector<std::unique_ptr<Block>> m_blocks;
    std::size_t m_size = 0;
    std::int64_t m_lastMs = 0;
};

}  // namespace rv

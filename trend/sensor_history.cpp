#include "trend/sensor_history.h"

#include "sensor/register_map.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace rv {

namespace {

constexpr std::uint16_t kGapWord = 0xFFFF;
constexpr const sensor::RegisterRow& kMoisture = sensor::kRegisters[0];

}  // namespace

void SensorHistory::append(std::int64_t timeMs, std::optional<std::uint16_t> word)
{
    if (m_size > 0)
        timeMs = std::max(timeMs, m_lastMs);
    // A block of polls at most a minute apart spans 68 hours, far inside
    // the 32-bit offset; a longer pause (a suspended machine) starts a new
    // block early.
    if (m_blocks.empty() || m_blocks.back()->count == kBlockPoints
        || timeMs - m_blocks.back()->baseMs > std::numeric_limits<std::int32_t>::max()) {
        auto block = std::make_unique<Block>();
        block->baseMs = timeMs;
        block->firstIndex = m_size;
        m_blocks.push_back(std::move(block));
    }
    Block& block = *m_blocks.back();
    block.offsets[block.count] = static_cast<std::int32_t>(timeMs - block.baseMs);
    block.words[block.count] = word ? (*word == kGapWord ? std::uint16_t{0} : *word) : kGapWord;
    ++block.count;
    m_lastMs = timeMs;
    ++m_size;
}

void SensorHistory::clear()
{
    m_blocks.clear();
    m_size = 0;
    m_lastMs = 0;
}

const SensorHistory::Block& SensorHistory::blockOf(std::size_t index) const
{
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                                        [](std::size_t i, const auto& block) { return i < block->firstIndex; });
    return **(after - 1);
}

TrendSample SensorHistory::sampleOf(const Block& block, std::size_t slot)
{
    TrendSample sample;
    sample.timeMs = block.baseMs + block.offsets[slot];
    const std::uint16_t word = block.words[slot];
    if (word == kGapWord)
        sample.gap = true;
    else
        sample.value = sensor::NumberOf(kMoisture, word);
    return sample;
}

TrendSample SensorHistory::at(std::size_t index) const
{
    // blockOf steps back from the block after index: with no samples there is
    // no block to step back to.
    assert(index < size());
    const Block& block = blockOf(index);
    return sampleOf(block, index - block.firstIndex);
}

std::size_t SensorHistory::lowerBound(std::int64_t timeMs) const
{
    // The last block that starts before timeMs holds the answer, or it is
    // the first sample of the block after it.
    const auto after = std::lower_bound(m_blocks.begin(), m_blocks.end(), timeMs,
                                        [](const auto& block, std::int64_t t) { return block->baseMs < t; });
    if (after == m_blocks.begin())
        return 0;
    const Block& block = **(after - 1);
    const auto offsets = block.offsets.begin();
    const auto found = std::lower_bound(offsets, offsets + static_cast<std::ptrdiff_t>(block.count),
                                        timeMs - block.baseMs);
    return block.firstIndex + static_cast<std::size_t>(found - offsets);
}

std::size_t SensorHistory::memoryBytes() const
{
    return sizeof(*this) + m_blocks.capacity() * sizeof(m_blocks[0]) + m_blocks.size() * sizeof(Block);
}

}  // namespace rv

#include "request_assembler.h"

#include "framing/crc16.h"
#include "framing/function_codes.h"

#include <algorithm>
#include <array>

namespace rv::sim {

namespace {

// Every request without a byte count (functions 1-6 and the console's reads)
// is address, function, two words and the CRC.
constexpr std::size_t kFixedLength = 8;
// Functions 15 and 16 carry a byte count at offset 6 followed by the data.
constexpr std::size_t kCountedHeader = 7;
// The longest Modbus RTU frame; older bytes can no longer start a request.
constexpr std::size_t kMaxFrame = 256;

// The lengths a request starting at rest could have, 0 where unknown yet.
std::array<std::size_t, 2> candidateLengths(std::span<const std::uint8_t> rest)
{
    std::array<std::size_t, 2> lengths{kFixedLength, 0};
    if (rest.size() >= kCountedHeader &&
        (rest[1] == kWriteMultipleCoils || rest[1] == kWriteMultipleRegisters))
        lengths[1] = kCountedHeader + rest[6] + 2;
    return lengths;
}

}  // namespace

void RequestAssembler::append(std::span<const std::uint8_t> bytes)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> RequestAssembler::next()
{
    const std::span<const std::uint8_t> buffer(m_buffer);
    for (std::size_t offset = 0; offset < buffer.size(); ++offset) {
        const auto rest = buffer.subspan(offset);
        for (const std::size_t length : candidateLengths(rest)) {
            if (length == 0 || length > rest.size() || !HasValidCrc(rest.first(length)))
                continue;
            std::vector<std::uint8_t> frame(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
            m_buffer.erase(m_buffer.begin(),
                           m_buffer.begin() + static_cast<std::ptrdiff_t>(offset + length));
            return frame;
        }
    }
    if (m_buffer.size() > kMaxFrame)
        m_buffer.erase(m_buffer.begin(),
                       m_buffer.end() - static_cast<std::ptrdiff_t>(kMaxFrame));
    return std::nullopt;
}

}  // namespace rv::sim

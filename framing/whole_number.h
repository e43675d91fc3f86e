#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rv {

// The whole numbers the command lines take (timeouts, retries, intervals,
// station addresses): decimal digits only, no sign, blanks, point or
// exponent, so "1e3", "+5" and " 5" are refused rather than guessed at.
// Each program words its own message; the grammar and the shared ranges
// are here once.

struct WholeRange {
    long lowest;
    long highest;
};

inline constexpr WholeRange kTimeoutMsRange{1, 600000};
inline constexpr WholeRange kRetriesRange{0, 100};
// 250 is the common address every sensor answers; 0, the broadcast, none.
inline constexpr WholeRange kStationRange{1, 250};

// The number text stands for when it is within range; nothing otherwise.
std::optional<long> ParseWholeNumber(std::string_view text, WholeRange range);

std::optional<std::uint8_t> ParseStation(std::string_view text);

}  // namespace rv

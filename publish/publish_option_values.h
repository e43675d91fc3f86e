#pragma once

#include "framing/whole_number.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace rv::publish {

// The values of the publishing options rv7316e-cli poll and rv7316e-monitor
// both take, with one meaning; each program says a bad one in its language.

// --offline-after: polls a sensor may miss before it is offline.
inline constexpr WholeRange kOfflineAfterRange{1, 1000000};
// --spool-max: the smallest spool; a spool holds whole files of readings.
inline constexpr std::uint64_t kSmallestSpool = 4096;

// A size as --spool-max takes it: bytes, or with K, M, G (KiB, MiB, GiB;
// any case), from kSmallestSpool up to a pebibyte; none when it is not one.
std::optional<std::uint64_t> ParseSpoolSize(std::string_view text);

}  // namespace rv::publish

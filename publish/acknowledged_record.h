#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rv::publish {

// DIR/acknowledged, the spool's record of the sequence up to which every
// reading was acknowledged: two slots "NNNNNNNNNNNNNNNNNNNN XXXXXXXX\n" (20
// digits, a space, their FNV-1a hash in 8 hex digits), written in turn,
// each with one write at its offset, so a torn write leaves the other slot
// whole and a torn slot never reads as a number. The one line of 20 digits
// that earlier versions wrote still reads. Standard C++.
inline constexpr std::size_t kAcknowledgedSlotWidth = 30;

struct AcknowledgedRecord {
    // The larger whole slot's; nothing when none is whole (empty, torn).
    std::optional<std::uint64_t> value;
    // The slot to write next: the one not holding value.
    unsigned nextSlot = 0;
    // One line of 20 digits, as earlier versions wrote.
    bool oldLayout = false;
};

AcknowledgedRecord ReadAcknowledgedRecord(std::string_view contents);

// A slot holding value.
std::string AcknowledgedSlot(std::uint64_t value);

}  // namespace rv::publish

/*
 * Converts the acknowledged sequence to slot text and back, with no file access and no state kept
 * between calls. Reading tells the layouts apart by length, passes each complete slot through its
 * hash check and then the digit check, and keeps the larger number along with the slot to
 * overwrite next.
 */
#include "publish/acknowledged_record.h"

#include <charconv>
#include <cstdio>

namespace rv::publish {

namespace {

constexpr std::size_t kDigits = 20;

std::uint32_t checkOf(std::string_view digits)
{
    // FNV-1a: enough to tell a torn slot from a written one.
    std::uint32_t hash = 2166136261U;
    for (const char c : digits) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    return hash;
}

// from_chars alone would accept a shorter run, so the length is checked too; a sign, a stray
// character or 20 digits beyond 64 bits also give nothing.
std::optional<std::uint64_t> digitsValue(std::string_view digits)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.size() != kDigits)
        return std::nullopt;
    return value;
}

std::optional<std::uint64_t> slotValue(std::string_view slot)
{
    // The size is tested first, which keeps the indexing in range: 20 digits, a space, 8 hex
    // digits and a newline make 30.
    if (slot.size() != kAcknowledgedSlotWidth || slot[kDigits] != ' ' || slot.back() != '\n')
        return std::nullopt;
    const std::string_view digits = slot.substr(0, kDigits);
    const std::string_view hex = slot.substr(kDigits + 1, 8);
    std::uint32_t check = 0;
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), check, 16);
    if (error != std::errc() || end != hex.data() + hex.size() || check != checkOf(digits))
        return std::nullopt;
    return digitsValue(digits);
}

}  // namespace

AcknowledgedRecord ReadAcknowledgedRecord(std::string_view contents)
{
    AcknowledgedRecord record;
    if (contents.size() == kDigits + 1 && contents.back() == '\n') {
        record.value = digitsValue(contents.substr(0, kDigits));
        record.oldLayout = record.value.has_value();
        return record;
    }
    for (unsigned slot = 0; slot < 2 && (slot + 1) * kAcknowledgedSlotWidth <= contents.size(); ++slot) {
        const auto held = slotValue(contents.substr(slot * kAcknowledgedSlotWidth, kAcknowledgedSlotWidth));
        // The >= lets a slot holding 0 count. Slots 128 and 64 give 128 and nextSlot 1; two equal
        // ones give nextSlot 0.
        if (held && *held >= record.value.value_or(0)) {
            record.value = held;
            record.nextSlot = slot ^ 1U;
        }
    }
    return record;
}

std::string AcknowledgedSlot(std::uint64_t value)
{
    char digits[kDigits + 1];
    std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(value));
    char slot[kAcknowledgedSlotWidth + 1];
    std::snprintf(slot, sizeof slot, "%s %08x\n", digits, static_cast<unsigned>(checkOf(digits)));
    return slot;
}

}  // namespace rv::publish

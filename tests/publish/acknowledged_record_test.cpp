// The spool's record of what was acknowledged, as bytes: each row a file's
// contents and what it must read as.

#include "publish/acknowledged_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using rv::publish::AcknowledgedSlot;
using rv::publish::ReadAcknowledgedRecord;

struct RecordRow {
    const char* name;
    std::string contents;
    std::optional<std::uint64_t> value;
    // Where the next acknowledgement is to be written: the slot that does not hold the newest
    // value, so a write cut short can only damage the older one. Compared only when a value was
    // read; rows without a value put 0 here.
    unsigned nextSlot;
    bool oldLayout;
};

// A slot written by hand, so a change of layout fails here: the hash is
// FNV-1a of the 20 digits.
const std::string kSeven = "00000000000000000007 2f397710\n";

class AcknowledgedRecordRows : public testing::TestWithParam<RecordRow> {};

TEST_P(AcknowledgedRecordRows, ReadsAs)
{
    const auto record = ReadAcknowledgedRecord(GetParam().contents);
    EXPECT_EQ(record.value, GetParam().value);
    if (record.value) {
        EXPECT_EQ(record.nextSlot, GetParam().nextSlot);
    }
    EXPECT_EQ(record.oldLayout, GetParam().oldLayout);
}

// A slot is 30 bytes: 20 digits, a space, 8 hex digits and a newline. The old layout is the 20
// digits and newline alone, with no hash to check. SecondSlotTorn keeps 21 bytes of its second
// slot, the digits and the space, so the first slot's 3 stands although 9 was being written.
// FirstSlotTorn pads 10 bytes with 20 zeros so that the second slot still starts at byte 30.
INSTANTIATE_TEST_SUITE_P(
    Contents, AcknowledgedRecordRows,
    testing::Values(RecordRow{"Empty", "", std::nullopt, 0, false},
                    RecordRow{"OldLayout", "00000000000000000042\n", 42, 0, true},
                    RecordRow{"OldLayoutTorn", "0000000000000000004", std::nullopt, 0, false},
                    RecordRow{"OldLayoutWithALetter", "000000000000000000x2\n", std::nullopt, 0, false},
                    RecordRow{"OneSlot", kSeven, 7, 1, false},
                    RecordRow{"NewerInTheSecondSlot", AcknowledgedSlot(3) + AcknowledgedSlot(9), 9, 0, false},
                    RecordRow{"NewerInTheFirstSlot", AcknowledgedSlot(9) + AcknowledgedSlot(3), 9, 1, false},
                    RecordRow{"SecondSlotTorn", AcknowledgedSlot(3) + AcknowledgedSlot(9).substr(0, 21), 3, 1, false},
                    RecordRow{"FirstSlotTorn", kSeven.substr(0, 10) + std::string(20, '\0') + AcknowledgedSlot(5), 5, 0,
                              false},
                    RecordRow{"DigitsChangedUnderTheirHash", "00000000000000000008 2f397710\n", std::nullopt, 0, false},
                    RecordRow{"Zeros", std::string(60, '\0'), std::nullopt, 0, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AcknowledgedRecord, ASlotReadsBackAsItsValue)
{
    // The largest 64-bit value has exactly 20 digits and so fills the field without padding. Zero
    // must come back as a value, distinct from the empty optional that means nothing was read.
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{18446744073709551615U}}) {
        const std::string slot = AcknowledgedSlot(value);
        EXPECT_EQ(slot.size(), rv::publish::kAcknowledgedSlotWidth);
        EXPECT_EQ(ReadAcknowledgedRecord(slot).value, value);
    }
}

}  // namespace

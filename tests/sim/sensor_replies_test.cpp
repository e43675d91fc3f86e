// The sensor's answers as a master sees them on the line: request bytes in,
// reply bytes out. The CRCs in the table were computed independently of the
// framing code, so a swapped CRC byte in either direction fails.

#include "frame_bytes.h"

#include "sim/sensor_session.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using rv::testing::BytesOf;
using rv::testing::TextOf;

// The bytes given to the session and all the bytes it must send back for them. Silence is compared
// like any other answer, so an unwanted reply fails.
struct Exchange {
    const char* sent;
    const char* expected;  // empty: the sensor stays silent
};

// The exchanges run in order on one session, so later ones see what earlier ones changed. A row
// can move the sensor from address 1 to 5, then expect silence at 1 and an answer at 5.
struct SensorRow {
    const char* name;
    // The address at the start. A write to register 0A 08 can change it within the row.
    std::uint8_t address;
    std::vector<Exchange> exchanges;
};

// Test listings show the row's name instead of its bytes.
void PrintTo(const SensorRow& row, std::ostream* out)
{
    *out << row.name;
}

// Joins the wire bytes of all replies into one text. The borders between replies are lost: two
// reads in one chunk compare as 14 bytes in a row, and a reply without wire bytes looks like none
// at all.
std::string wireOf(const std::vector<rv::sim::ReplyEvent>& events)
{
    std::vector<std::uint8_t> wire;
    for (const auto& event : events)
        wire.insert(wire.end(), event.wire.begin(), event.wire.end());
    return TextOf(wire);
}

class SensorReplies : public testing::TestWithParam<SensorRow> {};

// Each exchange arrives as one chunk, so the session has to find the frames in it: behind garbage,
// before a filler 00, or two in a row.
TEST_P(SensorReplies, WholeRequests)
{
    // The registers keep their defaults, of which moisture, 3456, is the 0D 80 at the start of the
    // read answers.
    rv::sim::SensorSession session({.address = GetParam().address});
    for (const Exchange& exchange : GetParam().exchanges)
        EXPECT_EQ(wireOf(session.receive(BytesOf(exchange.sent))), exchange.expected)
            << "sent " << exchange.sent;
}

// The same table in single bytes, as the result must not depend on how the stream is cut. A
// session that forgot an unfinished frame at the end of a call could pass the test above, but not
// this one.
TEST_P(SensorReplies, RequestsByteByByte)
{
    rv::sim::SensorSession session({.address = GetParam().address});
    for (const Exchange& exchange : GetParam().exchanges) {
        std::vector<rv::sim::ReplyEvent> events;
        for (const std::uint8_t byte : BytesOf(exchange.sent)) {
            auto more = session.receive(std::vector<std::uint8_t>{byte});
            // A reply can come before the exchange's last byte, since fillers may follow the
            // request, so all events are gathered before the comparison.
            events.insert(events.end(), more.begin(), more.end());
        }
        EXPECT_EQ(wireOf(events), exchange.expected) << "sent " << exchange.sent;
    }
}

// Some settings can be reached at two places: 20000 (4E 20) written to 0A 00 is read back from
// register 2, and writes to 0A 04, 0A 06 and 0A 0A land in registers 4, 5 and 7. A refusal carries
// the function with its high bit set, then a code: 83 02 refuses a read by its registers, 83 03 by
// its count. The count is judged first: 126 (7E) gives 03, while 125 (7D) is a permitted count and
// gives 02 for running past the registers. Addresses 0 and 251 (FB) are refused, and 250 (FA) is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, SensorReplies,
    testing::Values(
        SensorRow{"ReadAllWithFiller", 1,
                  {{"01 03 00 00 00 08 44 0C 00",
                    "01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2"}}},
        SensorRow{"ReadAtUniversalAnswersOwnAddress", 1,
                  {{"FA 03 00 00 00 08 51 87 00",
                    "01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2"}}},
        SensorRow{"AddressReadGivesOwnAddressInByteZero", 5,
                  {{"FA 03 00 00 00 01 91 81", "05 03 02 0D 80 4C B4"}}},
        SensorRow{"InputRegistersMapLikeHolding", 1,
                  {{"01 04 00 02 00 02 D0 0B 00", "01 04 04 3A 98 FF 85 F6 E0"}}},
        SensorRow{"ParameterRegistersReadable", 1,
                  {{"01 03 0A 00 00 0C 46 17",
                    "01 03 18 3A 98 00 00 FF 85 00 00 27 10 00 00 00 00 00 00 00 01 00 00 02 EE "
                    "00 00 7B E4"}}},
        SensorRow{"OtherStationIgnored", 1, {{"02 03 00 00 00 08 44 3F 00", ""}}},
        SensorRow{"BadCrcIgnoredThenRecovers", 1,
                  {{"01 03 00 00 00 08 44 0D 00", ""},
                   {"01 03 00 00 00 01 84 0A 00", "01 03 02 0D 80 BD 74"}}},
        SensorRow{"SettingWriteEchoedAndStored", 1,
                  {{"FA 06 0A 00 4E 20 AB E1", "FA 06 0A 00 4E 20 AB E1"},
                   {"01 03 00 02 00 01 25 CA 00", "01 03 02 4E 20 8C 3C"}}},
        SensorRow{"EveryParameterLandsInItsRegister", 1,
                  {{"FA 06 0A 04 1F 40 D7 98", "FA 06 0A 04 1F 40 D7 98"},
                   {"FA 06 0A 06 01 F4 7F 8F", "FA 06 0A 06 01 F4 7F 8F"},
                   {"FA 06 0A 0A 03 20 BE B3", "FA 06 0A 0A 03 20 BE B3"},
                   {"01 03 00 00 00 08 44 0C 00",
                    "01 03 10 0D 80 00 64 3A 98 FF 85 1F 40 01 F4 0F A0 03 20 79 45"}}},
        SensorRow{"AddressChangeEchoedByOldAddress", 1,
                  {{"01 06 0A 08 00 05 CB D3", "01 06 0A 08 00 05 CB D3"},
                   {"01 03 00 00 00 01 84 0A 00", ""},
                   {"05 03 00 00 00 01 85 8E 00", "05 03 02 0D 80 4C B4"}}},
        SensorRow{"AddressChangeThroughUniversal", 1,
                  {{"FA 06 0A 08 00 07 5F 99", "FA 06 0A 08 00 07 5F 99"},
                   {"FA 03 00 00 00 01 91 81", "07 03 02 0D 80 35 74"}}},
        SensorRow{"AddressOutOfRangeRefused", 1,
                  {{"01 06 0A 08 00 00 0B D0", "01 86 03 02 61"},
                   {"01 06 0A 08 00 FB 4A 53", "01 86 03 02 61"},
                   {"01 03 00 00 00 01 84 0A", "01 03 02 0D 80 BD 74"}}},
        SensorRow{"Address250Accepted", 1,
                  {{"01 06 0A 08 00 FA 8B 93", "01 06 0A 08 00 FA 8B 93"},
                   {"FA 03 00 00 00 01 91 81", "FA 03 02 0D 80 58 A0"}}},
        SensorRow{"CountZeroRefused", 1, {{"01 03 00 00 00 00 45 CA 00", "01 83 03 01 31"}}},
        SensorRow{"CountAbove125Refused", 1,
                  {{"01 03 00 00 00 7E C5 EA 00", "01 83 03 01 31"},
                   {"01 03 00 00 00 7D 85 EB 00", "01 83 02 C0 F1"}}},
        SensorRow{"ReadPastRegisterEightRefused", 1,
                  {{"01 03 00 02 00 08 E5 CC 00", "01 83 02 C0 F1"},
                   {"01 03 01 00 00 01 85 F6 00", "01 83 02 C0 F1"}}},
        SensorRow{"WriteToReadOnlyRegistersRefused", 1,
                  {{"01 06 00 00 00 01 48 0A", "01 86 02 C3 A1"},
                   {"01 06 0A 01 00 01 1A 12", "01 86 02 C3 A1"}}},
        SensorRow{"OtherFunctionsRefused", 1,
                  {{"01 05 00 00 FF 00 8C 3A", "01 85 01 83 50"},
                   {"01 10 0A 00 00 01 02 4E 20 38 28", "01 90 01 8D C0"}}},
        SensorRow{"BroadcastWriteActsSilently", 1,
                  {{"00 06 0A 00 4E 20 BF BB", ""},
                   {"01 03 00 02 00 01 25 CA", "01 03 02 4E 20 8C 3C"}}},
        SensorRow{"TwoReadsWithFillersInOneChunk", 1,
                  {{"01 03 00 00 00 01 84 0A 00 01 03 00 00 00 01 84 0A 00",
                    "01 03 02 0D 80 BD 74 01 03 02 0D 80 BD 74"}}},
        SensorRow{"GarbageBeforeFrame", 1,
                  {{"FF 12 00 10 01 03 00 00 00 01 84 0A", "01 03 02 0D 80 BD 74"}}},
        SensorRow{"TruncatedFrameThenWholeOne", 1,
                  {{"01 03 00", ""}, {"01 03 00 00 00 01 84 0A 00", "01 03 02 0D 80 BD 74"}}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

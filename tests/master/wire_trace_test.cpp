// The wire trace's one line per piece of bytes, as both programs print it.

#include "frame_bytes.h"

#include "master/wire_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using rv::master::WireDirection;
using rv::testing::BytesOf;

struct TraceRow {
    const char* name;
    WireDirection direction;
    const char* bytes;
    // Minutes east of UTC, negative to the west. Passing it in keeps the expected line independent
    // of the time zone of the machine that runs the test.
    std::chrono::minutes utcOffset;
    const char* line;
};

void PrintTo(const TraceRow& row, std::ostream* out)
{
    *out << row.name;
}

class WireTrace : public testing::TestWithParam<TraceRow> {};

TEST_P(WireTrace, OneLinePerPiece)
{
    // 2024-05-01T12:03:07.250Z
    const std::chrono::system_clock::time_point time{1714564987250ms};
    const TraceRow& row = GetParam();
    // The row's hex text becomes bytes first, and the trace must print those bytes back in the
    // same form after the time and the direction.
    EXPECT_EQ(rv::master::WireTraceLine(row.direction, BytesOf(row.bytes), time, row.utcOffset), row.line);
}

// The same moment is shown in three offsets: 12:03 UTC is 14:03 at 120 minutes and 06:33 at -330,
// which is written as -05:30.
INSTANTIATE_TEST_SUITE_P(
    Table, WireTrace,
    testing::Values(TraceRow{"Request", WireDirection::Sent, "01 03 00 00 00 08 44 0C", 0min,
                             "2024-05-01T12:03:07.250+00:00 tx 01 03 00 00 00 08 44 0C"},
                    TraceRow{"ReplyInLocalTime", WireDirection::Received, "01 83 04 40 F3", 120min,
                             "2024-05-01T14:03:07.250+02:00 rx 01 83 04 40 F3"},
                    TraceRow{"OneByteOfNoise", WireDirection::Received, "FA", -330min,
                             "2024-05-01T06:33:07.250-05:30 rx FA"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

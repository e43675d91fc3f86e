// The jsonl and influx lines of a poll record, reply and failures alike.
// (The programs' output is parsed by real parsers in tests/mqtt.)

#include "publish/influx_record.h"
#include "publish/json_record.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>

namespace {

using rv::master::Outcome;
using rv::master::PollRecord;

// The time is 12:00:00.250 UTC with an offset of two hours, so JSON shows 14:00:00.250+02:00 while
// the influx line keeps UTC as nanoseconds since 1970.
PollRecord replyRecord()
{
    PollRecord record;
    record.time = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{12} +
                  std::chrono::milliseconds{250};
    record.utcOffset = std::chrono::minutes{120};
    record.address = 7;
    record.outcome = Outcome::Reply;
    // In the order of the output: moisture, voltage, scale, offset, max, min, da_max, da_min. The
    // lines have to take these texts as they are, which is how 1.5000 keeps its zeros.
    const char* texts[] = {"34.56", "100", "1.5000", "-1.23", "100.00", "0.00", "4000", "750"};
    for (int i = 0; i < 8; ++i)
        record.registers.push_back({i, 0, texts[i]});
    // Two decimals, to show that the output is rounded to one: 12.3.
    record.responseMs = 12.34;
    return record;
}

// Clears the registers but leaves the 12.34 ms in place. The null in the no-reply row therefore
// has to come from the outcome and not from an empty field.
PollRecord failedRecord(Outcome outcome, const std::string& detail)
{
    PollRecord record = replyRecord();
    record.outcome = outcome;
    record.registers.clear();
    record.detail = detail;
    return record;
}

struct LineRow {
    const char* name;
    PollRecord record;
    std::string json;
    std::string influx;
};

// Googletest calls this to name the row in a failure message; without it the whole struct would be
// dumped as bytes.
void PrintTo(const LineRow& row, std::ostream* out)
{
    *out << row.name;
}

class RecordLines : public testing::TestWithParam<LineRow> {};

// The port is an argument of its own because the record does not hold it; only the influx line
// shows it, as a tag.
TEST_P(RecordLines, JsonAndInflux)
{
    const LineRow& row = GetParam();
    EXPECT_EQ(rv::publish::PollJsonLine(row.record), row.json);
    EXPECT_EQ(rv::publish::PollInfluxLine(row.record, "/dev/pts/3"), row.influx);
}

// The formats differ on missing values: JSON keeps every key and writes null, while influx leaves
// the field out, an empty detail included. Influx marks integers with an i, so 100 becomes 100i,
// and turns a newline in a text into a space where JSON escapes it.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RecordLines,
    testing::Values(
        LineRow{"ReplyHasEveryValueAndIntegersMarked", replyRecord(),
                R"j({"time":"2024-05-01T14:00:00.250+02:00","address":7,"result":"reply","moisture":34.56,"voltage":100,)j"
                R"j("scale":1.5000,"offset":-1.23,"max":100.00,"min":0.00,"da_max":4000,"da_min":750,"response_ms":12.3,"detail":""})j",
                "rv7316e,address=7,port=/dev/pts/3 result=\"reply\",moisture=34.56,voltage=100i,scale=1.5000,offset=-1.23,"
                "max=100.00,min=0.00,da_max=4000i,da_min=750i,response_ms=12.3 1714564800250000000"},
        LineRow{"NoReplyHasNullValuesAndNoResponseTime", failedRecord(Outcome::NoReply, "no reply (3 attempts)"),
                R"j({"time":"2024-05-01T14:00:00.250+02:00","address":7,"result":"no-reply","moisture":null,"voltage":null,)j"
                R"j("scale":null,"offset":null,"max":null,"min":null,"da_max":null,"da_min":null,"response_ms":null,)j"
                R"j("detail":"no reply (3 attempts)"})j",
                "rv7316e,address=7,port=/dev/pts/3 result=\"no-reply\",detail=\"no reply (3 attempts)\" 1714564800250000000"},
        LineRow{"ExceptionKeepsItsResponseTimeInJson", failedRecord(Outcome::Exception, "exception 04, \"server\"\nfailure"),
                R"j({"time":"2024-05-01T14:00:00.250+02:00","address":7,"result":"exception","moisture":null,"voltage":null,)j"
                R"j("scale":null,"offset":null,"max":null,"min":null,"da_max":null,"da_min":null,"response_ms":12.3,)j"
                R"j("detail":"exception 04, \"server\"\nfailure"})j",
                "rv7316e,address=7,port=/dev/pts/3 result=\"exception\",detail=\"exception 04, \\\"server\\\" failure\" "
                "1714564800250000000"},
        LineRow{"BackslashInATextIsEscaped", failedRecord(Outcome::PortLost, R"(port C:\dev\ttyS0 lost)"),
                R"j({"time":"2024-05-01T14:00:00.250+02:00","address":7,"result":"port-lost","moisture":null,"voltage":null,)j"
                R"j("scale":null,"offset":null,"max":null,"min":null,"da_max":null,"da_min":null,"response_ms":null,)j"
                R"j("detail":"port C:\\dev\\ttyS0 lost"})j",
                R"i(rv7316e,address=7,port=/dev/pts/3 result="port-lost",detail="port C:\\dev\\ttyS0 lost" 1714564800250000000)i"}),
    [](const auto& row) { return std::string(row.param.name); });

// Tags are not quoted, so a bare space or comma in the port would end the value early. The
// comparison stops at " result", where the fields begin.
TEST(InfluxLine, TagValuesEscapeCommasSpacesAndEquals)
{
    const std::string line = rv::publish::PollInfluxLine(failedRecord(Outcome::PortLost, "gone"), "COM 1,a=b");
    EXPECT_EQ(line.substr(0, line.find(" result")), "rv7316e,address=7,port=COM\\ 1\\,a\\=b");
}

// The member goes in before the closing brace, so the rest of the stored line stays as it was.
TEST(JsonLine, ReplayedIsTheLastMember)
{
    EXPECT_EQ(rv::publish::MarkedReplayed(R"j({"address":1})j"), R"j({"address":1,"replayed":true})j");
}

}  // namespace

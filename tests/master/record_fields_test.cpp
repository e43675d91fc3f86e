/*
 * Checks how one text comes out as a CSV field and as a JSON string. A table row holds the input
 * and both expected outputs, and the single parameterised test runs both conversions on it, so the
 * two formats are pinned side by side. In CSV a comma, quote, line feed or carriage return puts
 * the field in quotes, while JSON text is quoted even when empty.
 */
#include "master/record_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rv::master::CsvField;
using rv::master::JsonString;

struct FieldRow {
    const char* name;
    // A std::string keeps its length, so the row with a zero byte is compared whole.
    std::string text;
    std::string csv;
    std::string json;
};

void PrintTo(const FieldRow& row, std::ostream* out)
{
    *out << row.name;
}

class Fields : public testing::TestWithParam<FieldRow> {};

TEST_P(Fields, QuotedForCsvAndEscapedForJson)
{
    EXPECT_EQ(CsvField(GetParam().text), GetParam().csv);
    EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

// The raw strings need the delimiter j: a quoted text that ends in a bracket contains )", which
// would end a plain raw string.
INSTANTIATE_TEST_SUITE_P(
    Table, Fields,
    testing::Values(
        FieldRow{"Plain", "no reply (3 attempts)", "no reply (3 attempts)", R"j("no reply (3 attempts)")j"},
        FieldRow{"Empty", "", "", R"j("")j"},
        FieldRow{"CommaSplitsACsvRow", "exception 04, server device failure", R"j("exception 04, server device failure")j",
                 R"j("exception 04, server device failure")j"},
        FieldRow{"QuoteDoubled", R"j(say "x", then)j", R"j("say ""x"", then")j", R"j("say \"x\", then")j"},
        FieldRow{"LineFeedEndsARow", "a\nb", "\"a\nb\"", R"j("a\nb")j"},
        FieldRow{"CarriageReturn", "a\rb", "\"a\rb\"", R"j("a\rb")j"},
        FieldRow{"BackslashOnlyForJson", R"j(C:\port)j", R"j(C:\port)j", R"j("C:\\port")j"},
        FieldRow{"ControlCharactersByName", "\t\b\f", "\t\b\f", R"j("\t\b\f")j"},
        FieldRow{"OtherControlCharactersAsCodes", std::string("\x01\x1f\x00", 3), std::string("\x01\x1f\x00", 3),
                 R"j("\u0001\u001F\u0000")j"},
        FieldRow{"Utf8PassesAsItIs", "串口已断开", "串口已断开", "\"串口已断开\""},
        FieldRow{"DeleteIsNoControlCharacterBelow0x20", "\x7f", "\x7f", "\"\x7f\""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

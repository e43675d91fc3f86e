/*
 * Pins how a typed list of sensor addresses becomes addresses or a message for the operator, and
 * how addresses are written back as text. Two tables of rows feed two parameterised tests: one
 * compares both halves of the parser's result, the other formats a list and then parses the
 * expected text again. The order in which addresses are given is significant in both directions,
 * so the comparisons are on vectors and nothing is sorted first.
 */
#include "trend/address_list.h"

#include <gtest/gtest.h>

namespace {

using Addresses = std::vector<std::uint8_t>;

// A row states both halves of the outcome. A refused text expects no addresses at all, even when
// part of it was good: "1-4,3-5" gives {} and the message about 3, not the run 1 to 4.
struct ListRow {
    const char* name;
    std::string_view text;
    Addresses addresses;
    std::string error;
};

class AddressListParsing : public ::testing::TestWithParam<ListRow> {};

TEST_P(AddressListParsing, GivesTheAddressesOrTheMessage)
{
    const ListRow& row = GetParam();
    const rv::AddressList list = rv::ParseAddressList(row.text);
    EXPECT_EQ(list.addresses, row.addresses);
    EXPECT_EQ(list.error, row.error);
}

// The text before it carries the number at fault, which for a range is the end that is out of
// bounds: "249-300" must name 300, not 249 or the first address past 250.
const std::string kRangeHint = " 超出范围：地址为 1 到 250";

// Some literals are cut in two after a hex escape because the escape takes in every hex digit that
// follows: "\x8C3" would be read as one oversized character, and so would "\x9C" joined to 9 or a.
// A dash or a space ends the escape, so "\x9C-1" needs no cut.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressListParsing,
    ::testing::Values(
        ListRow{"single", "1", {1}, ""},
        ListRow{"two_singles", "1,3", {1, 3}, ""},
        ListRow{"range", "1-4", {1, 2, 3, 4}, ""},
        ListRow{"given_order_kept", "7,2-3", {7, 2, 3}, ""},
        ListRow{"blanks_around_items", " 2 , 5 - 6 ", {2, 5, 6}, ""},
        ListRow{"full_width_comma", "1\xEF\xBC\x8C" "3", {1, 3}, ""},
        ListRow{"lowest_and_highest", "1,250", {1, 250}, ""},
        ListRow{"one_address_range", "5-5", {5}, ""},
        ListRow{"leading_zeros", "007", {7}, ""},
        ListRow{"empty", "", {}, "请输入要监测的传感器地址，例如 1、1,3 或 1-4"},
        ListRow{"only_blanks", "  ", {}, "请输入要监测的传感器地址，例如 1、1,3 或 1-4"},
        ListRow{"broadcast_zero", "0", {}, "地址 0 是广播地址，传感器不应答；请输入 1 到 250 之间的地址"},
        ListRow{"range_from_zero", "0-3", {}, "地址 0 是广播地址，传感器不应答；请输入 1 到 250 之间的地址"},
        ListRow{"above_highest", "251", {}, "地址 251" + kRangeHint},
        ListRow{"range_past_highest", "249-300", {}, "地址 300" + kRangeHint},
        ListRow{"huge_number_no_overflow", "99999999999", {},
                "\xE2\x80\x9C" "99999999999\xE2\x80\x9D 不是地址或地址范围（例如 3 或 1-4）"},
        ListRow{"negative", "-1", {}, "\xE2\x80\x9C-1\xE2\x80\x9D 不是地址或地址范围（例如 3 或 1-4）"},
        ListRow{"not_a_number", "a", {}, "\xE2\x80\x9C" "a\xE2\x80\x9D 不是地址或地址范围（例如 3 或 1-4）"},
        ListRow{"decimal", "1.5", {}, "\xE2\x80\x9C" "1.5\xE2\x80\x9D 不是地址或地址范围（例如 3 或 1-4）"},
        ListRow{"open_range", "3-", {}, "\xE2\x80\x9C" "3-\xE2\x80\x9D 不是地址或地址范围（例如 3 或 1-4）"},
        ListRow{"two_dashes", "1-2-3", {}, "\xE2\x80\x9C" "1-2-3\xE2\x80\x9D 不是地址或地址范围（例如 3 或 1-4）"},
        ListRow{"reversed_range", "4-1", {}, "范围 \xE2\x80\x9C" "4-1\xE2\x80\x9D 的起始地址大于结束地址"},
        ListRow{"trailing_comma", "1,", {}, "地址列表中有空项：逗号之间需要地址或范围"},
        ListRow{"double_comma", "1,,3", {}, "地址列表中有空项：逗号之间需要地址或范围"},
        ListRow{"repeated", "1,1", {}, "地址 1 重复"},
        ListRow{"overlapping_ranges", "1-4,3-5", {}, "地址 3 重复"}),
    [](const auto& row) { return std::string(row.param.name); });

struct FormatRow {
    const char* name;
    Addresses addresses;
    std::string text;
};

class AddressListFormatting : public ::testing::TestWithParam<FormatRow> {};

// The second check parses the expected text instead of the formatter's output; with the first
// check passing they are the same string, so together they prove the round trip.
TEST_P(AddressListFormatting, JoinsRunsAndParsesBack)
{
    const FormatRow& row = GetParam();
    EXPECT_EQ(rv::FormatAddressList(row.addresses), row.text);
    EXPECT_EQ(rv::ParseAddressList(row.text).addresses, row.addresses);
}

// A run becomes a range from three addresses on: {1, 2} stays "1,2" while {1, 2, 3} is "1-3". In
// {9, 4, 5, 6} the 9 stays in front, since sorting would lose the order given.
INSTANTIATE_TEST_SUITE_P(Table, AddressListFormatting,
                         ::testing::Values(FormatRow{"single", {1}, "1"},
                                           FormatRow{"pair_not_a_range", {1, 2}, "1,2"},
                                           FormatRow{"run", {1, 2, 3}, "1-3"},
                                           FormatRow{"run_and_single", {1, 2, 3, 7}, "1-3,7"},
                                           FormatRow{"given_order", {9, 4, 5, 6}, "9,4-6"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

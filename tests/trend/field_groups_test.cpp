/*
 * Checks how sensors are gathered into zones by the first part of their names, and how one name is
 * split into its zone and the rest. The grouping test takes the returned groups apart into member
 * indexes and zone names, and compares each list with its row, so the order of groups and of
 * members within them counts too.
 */
#include "trend/field_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Members are indexes into the names, which keeps sensors with equal names apart: the two "荫棚" are
// {0} and {1}.
struct GroupRow {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::vector<std::size_t>> members;
    std::vector<std::string> zones;
};

class GroupByZoneRows : public testing::TestWithParam<GroupRow> {};

TEST_P(GroupByZoneRows, GroupsAsAnOperatorNamesThem)
{
    const GroupRow& row = GetParam();
    const std::vector<rv::FieldGroup> groups = rv::GroupByZone(row.names);
    std::vector<std::vector<std::size_t>> members;
    std::vector<std::string> zones;
    for (const rv::FieldGroup& group : groups) {
        members.push_back(group.members);
        zones.push_back(group.zone);
    }
    EXPECT_EQ(members, row.members);
    EXPECT_EQ(zones, row.zones);
}

// Equal zone texts do not by themselves join sensors: " 北区 " has nothing after its zone, so it
// stays alone beside "北区 30cm". The full-width space literal is cut before "30cm" because 3 and 0
// would be taken into the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Names, GroupByZoneRows,
    testing::Values(
        GroupRow{"DepthsOfAZoneAreOneGroupInFirstMemberOrder",
                 {"北区 30cm", "南区 30cm", "北区 60cm", "南区 60cm"}, {{0, 2}, {1, 3}}, {"北区", "南区"}},
        GroupRow{"ANameWithoutASpaceIsItsOwnGroupEvenWhenRepeated", {"荫棚", "荫棚", "荫棚 15cm"}, {{0}, {1}, {2}},
                 {"荫棚", "荫棚", "荫棚"}},
        GroupRow{"UnnamedSensorsAreNeverGroupedTogether", {"", "", "北区 30cm"}, {{0}, {1}, {2}}, {"", "", "北区"}},
        GroupRow{"AFullWidthSpaceSplitsToo", {"北区\xE3\x80\x80" "30cm", "北区 60cm"}, {{0, 1}}, {"北区"}},
        GroupRow{"SpacesAroundTheNameDoNotMakeAZone", {" 北区 ", "北区 30cm"}, {{0}, {1}}, {"北区", "北区"}},
        GroupRow{"OnlyTheFirstSpaceCounts", {"北区 苗床 30cm", "北区 苗床 60cm", "北区 果园"}, {{0, 1, 2}}, {"北区"}}),
    [](const testing::TestParamInfo<GroupRow>& row) { return std::string(row.param.name); });

TEST(SplitZone, ZoneAndWhatFollows)
{
    EXPECT_EQ(rv::SplitZone("北区 30cm").zone, "北区");
    EXPECT_EQ(rv::SplitZone("北区 30cm").rest, "30cm");
    EXPECT_EQ(rv::SplitZone("北区  30cm ").rest, "30cm");
    EXPECT_EQ(rv::SplitZone("荫棚").zone, "荫棚");
    EXPECT_TRUE(rv::SplitZone("荫棚").rest.empty());
}

}  // namespace

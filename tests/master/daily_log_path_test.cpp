// The file of each local day of a log split by day, and the local date of a
// moment, across midnight either side of UTC.

#include "master/daily_log_path.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

struct PathRow {
    const char* name;
    const char* path;
    const char* daily;
};

class DailyPaths : public testing::TestWithParam<PathRow> {};

TEST_P(DailyPaths, CarryTheDateBeforeTheEnding)
{
    EXPECT_EQ(rv::master::DailyLogPath(GetParam().path, 2024y / May / 1d), GetParam().daily);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DailyPaths,
    testing::Values(PathRow{"Csv", "field.csv", "field-2024-05-01.csv"},
                    PathRow{"InAFolder", "/var/log/rv/field.csv", "/var/log/rv/field-2024-05-01.csv"},
                    PathRow{"NoEnding", "field", "field-2024-05-01.csv"},
                    PathRow{"OtherEnding", "field.log", "field.log-2024-05-01.csv"},
                    PathRow{"OnlyTheEnding", ".csv", ".csv-2024-05-01.csv"},
                    PathRow{"FolderWithAnEnding", "logs.csv/", "logs.csv/-2024-05-01.csv"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LocalDate, FollowsTheLocalClockAcrossMidnight)
{
    const sys_days day = 2024y / May / 1d;
    const auto lateUtc = day + 23h + 30min;
    EXPECT_EQ(rv::master::LocalDate(lateUtc, 0min), 2024y / May / 1d);
    EXPECT_EQ(rv::master::LocalDate(lateUtc, 60min), 2024y / May / 2d);
    EXPECT_EQ(rv::master::LocalDate(day + 30min, -60min), 2024y / April / 30d);
    // A new year's first second, east of UTC.
    EXPECT_EQ(rv::master::LocalDate(sys_days(2024y / December / 31d) + 16h, 480min), 2025y / January / 1d);
}

}  // namespace

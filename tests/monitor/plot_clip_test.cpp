// Lines cut at the plot's edge by hand, for pictures whose painters keep
// no clip: each row a line and the parts of it inside a 100 x 100 plot.

#include "monitor/plot_clip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ClipRow {
    const char* name;
    std::vector<QPointF> line;
    std::vector<QPolygonF> parts;
};

class Clip : public testing::TestWithParam<ClipRow> {};

TEST_P(Clip, KeepsThePartsInside)
{
    EXPECT_EQ(rv::ClipPolyline(GetParam().line, QRectF(0, 0, 100, 100)), GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Clip,
    testing::Values(
        ClipRow{"Inside", {{10, 10}, {50, 50}, {90, 20}}, {QPolygonF{{10, 10}, {50, 50}, {90, 20}}}},
        ClipRow{"LeavesAtTheTop", {{10, 50}, {50, -50}}, {QPolygonF{{10, 50}, {30, 0}}}},
        ClipRow{"OutAndBackIn", {{0, 50}, {20, 150}, {40, 50}},
                {QPolygonF{{0, 50}, {10, 100}}, QPolygonF{{30, 100}, {40, 50}}}},
        ClipRow{"CrossesWhole", {{-50, 50}, {150, 50}}, {QPolygonF{{0, 50}, {100, 50}}}},
        ClipRow{"AllOutside", {{10, 150}, {90, 160}}, {}},
        ClipRow{"ADotInside", {{50, 50}}, {QPolygonF{{50, 50}}}},
        ClipRow{"ADotOutside", {{50, 150}}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

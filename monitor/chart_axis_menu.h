#pragma once

#include <QPoint>

namespace rv {

class TrendChartView;

// The chart's menu of its axes, at a right click: the value axis following
// the lines (自动纵轴) or fixed (固定纵轴…, asked as "MIN,MAX"), the live
// view's length (实时时间窗…, asked as "6h"), and for a past run whether
// its times read in the offsets its rows were written in or in the
// viewer's zone. Shown without holding the event loop up.
void ShowChartAxisMenu(TrendChartView& chart, QPoint globalPos);

}  // namespace rv

#pragma once

#include <functional>

class QWidget;

namespace rv {

// 开始 after 停止 with the same sensors: asks whether to keep the chart and
// the statistics and go on (继续), or clear them (新的监测), or neither
// (取消). answer(keep) follows a choice; the box does not hold the window
// up, and polling stays stopped until it is answered.
void AskToContinue(QWidget* parent, std::function<void(bool keep)> answer);

}  // namespace rv

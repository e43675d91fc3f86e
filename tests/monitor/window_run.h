#pragma once

#include "monitor/monitor_window.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>

namespace rv::testing {

// Polls until `rounds` rounds of every address are in, stopping the run
// from inside the last poll, so no request is left in flight. Fails, with
// the window's status, when the run does not start or has not ended after
// timeoutMs.
::testing::AssertionResult RunRounds(MonitorWindow& window, std::uint8_t lastAddress, int rounds, int timeoutMs);

// A text file the window wrote, line by line, without the newline that ends
// the last; none when it cannot be read.
QStringList FileLines(const QString& path);

}  // namespace rv::testing

#pragma once

#include "monitor/monitor_options.h"
#include "trend/log_reader.h"

#include <QString>

namespace rv {

// How a report without a window ends (the manual page lists them).
enum class ReportStatus {
    Written = 0,
    Unreadable = 1,  // the span names no time of the log (bad command lines end earlier, also 1)
    NotWritten = 6,  // the output cannot be written, as rv7316e-cli's 6
};

struct ReportResult {
    ReportStatus status = ReportStatus::Written;
    QString problem;  // what went wrong, one line, when something did
};

// The log read already (ReadPastRunFile, with trends) made into the report
// options asks for (--export, --size, --span or --last, --markers,
// --y-range), as the
// window's own export makes it: the same title, legend and axes, times in
// the offsets the rows were written in. Draws offscreen: needs a
// QApplication, on any platform plugin.
ReportResult WriteReport(const MonitorOptions& options, PastRunLog log);

}  // namespace rv

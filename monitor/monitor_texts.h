#pragma once

#include "master/poll_log.h"
#include "master/serial_master.h"
#include "monitor/sensor_settings.h"
#include "trend/alarm_state.h"
#include "trend/log_reader.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace rv {

// What the window says of readings, ports, logs and alarms, in its own
// language: the typed results of the lower layers, rendered.

// A threshold in a cell: "18.50", empty without one.
QString ThresholdText(std::optional<std::int32_t> hundredths);
// A reading in hundredths of a percent as a cell shows it; "—" without one.
QString PercentCellText(std::optional<std::int32_t> hundredths);
QString MeanText(std::optional<double> mean);

// Why a port could not be opened.
QString OpenFailureText(const master::PortOpening& opening);
// Why the log at path cannot be used, for the status line.
QString LogProblemText(const QString& path, const master::PollLogStatus& status);

// An alarm's start, for the notification.
QString AlarmStartText(AlarmKind kind, const QString& label, std::optional<std::int32_t> value,
                       const SensorSetting& setting, int silentMinutes);
// An alarm in the status line's list: "过干".
QString AlarmShortText(AlarmKind kind);

// Why a log read from path cannot be shown, as the status line says it;
// empty when it can.
QString PastRunProblem(const QString& path, const PastRunLog& log);

}  // namespace rv

#pragma once

#include "master/poll_log.h"
#include "master/modbus_master.h"
#include "monitor/sensor_settings.h"
#include "trend/alarm_state.h"
#include "trend/log_reader.h"
#include "trend/sensor_trend.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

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

// A sensor's alarms on now, for the status line: its label and its state.
struct SensorAlarms {
    QString label;
    AlarmState state;
};
// The status line's part for the alarms on now, empty without any:
// "；报警：北区 30cm（1） 过干" for up to three, and beyond that how many
// sensors are dry, wet and silent ("；报警：5 个过干，2 个过湿，1 个无读数"),
// so the line stays short for a field of sensors.
QString AlarmStatusPart(const std::vector<SensorAlarms>& sensors);
// Every alarm on now, one a line, for the status line's tooltip; empty
// without any.
QString AlarmListText(const std::vector<SensorAlarms>& sensors);

// A sensor's current value as the table and the field view show it: its
// last reading, or why its last poll gave none (无应答, 错误, 断开).
QString CurrentText(const SensorTrend& trend);

// Why a log read from path cannot be shown, as the status line says it;
// empty when it can.
QString PastRunProblem(const QString& path, const PastRunLog& log);

}  // namespace rv

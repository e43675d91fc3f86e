#pragma once

#include "monitor/monitor_options.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace rv {

// What the operator set for one sensor: its name and its alarm thresholds
// (moisture in hundredths of a percent; none: no alarm).
struct SensorSetting {
    QString name;
    std::optional<std::int32_t> dry;
    std::optional<std::int32_t> wet;

    friend bool operator==(const SensorSetting&, const SensorSetting&) = default;
};

// Kept between runs in the monitor's QSettings, by port and address, since
// address 3 on one line is another sensor than address 3 on the next.
SensorSetting LoadSensorSetting(const QString& port, std::uint8_t address);
void SaveSensorSetting(const QString& port, std::uint8_t address, const SensorSetting& setting);

// How a sensor is named in the legend, the status line and notifications:
// "北区 30cm（3）", or "地址 3" without a name.
QString SensorLabel(std::uint8_t address, const QString& name);

// The settings of a run's sensors on port: those kept, with what the
// command line gave (when given) over them, written back where it changed
// them (a run with nothing given leaves the settings file as it was).
std::vector<SensorSetting> SettingsForRun(const QString& port, const std::vector<std::uint8_t>& addresses,
                                          const MonitorOptions* given);

}  // namespace rv

#pragma once

#include <QString>

#include <cstdint>
#include <optional>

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

}  // namespace rv

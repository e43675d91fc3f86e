#pragma once

#include "monitor/field_view.h"
#include "monitor/sensor_settings.h"
#include "trend/alarm_state.h"
#include "trend/sensor_trend.h"

#include <vector>

namespace rv {

class TrendChartView;

// The run's sensors as the field view shows them: each one's name, current
// value, alarm (silent over dry over wet, as the table colours it), its
// line's colour and what the chart draws of it (hidden lines too). One
// entry per trend; settings and alarms by the same index.
std::vector<FieldSensor> FieldSensorsOf(const std::vector<SensorTrend>& trends,
                                        const std::vector<SensorSetting>& settings,
                                        const std::vector<AlarmState>& alarms, const TrendChartView& chart);

// Which sensors' alarms are on, by index, for the chart's marks.
std::vector<bool> AlarmsOn(const std::vector<AlarmState>& alarms);

}  // namespace rv

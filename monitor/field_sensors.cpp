/*
 * Joins trends, settings, alarms and the chart's drawn lines into one record per sensor, matched
 * by index alone. The trends set the length; the other lists may be shorter.
 */
#include "monitor/field_sensors.h"

#include "monitor/monitor_texts.h"
#include "monitor/trend_chart.h"

namespace rv {

namespace {

// Several alarms can be active at once, and the first match wins: a sensor both silent and dry is
// shown as silent.
FieldState StateOf(const AlarmState& alarm)
{
    if (alarm.active(AlarmKind::Silent))
        return FieldState::Silent;
    if (alarm.active(AlarmKind::Dry))
        return FieldState::Dry;
    if (alarm.active(AlarmKind::Wet))
        return FieldState::Wet;
    return FieldState::Normal;
}

}  // namespace

std::vector<FieldSensor> FieldSensorsOf(const std::vector<SensorTrend>& trends,
                                        const std::vector<SensorSetting>& settings,
                                        const std::vector<AlarmState>& alarms, const TrendChartView& chart)
{
    std::vector<FieldSensor> sensors;
    sensors.reserve(trends.size());
    for (std::size_t i = 0; i < trends.size(); ++i) {
        FieldSensor& sensor = sensors.emplace_back();
        sensor.address = trends[i].address();
        // Past the end of a list a default stands in: no name, a normal state, black, or an empty
        // sparkline.
        sensor.name = i < settings.size() ? settings[i].name : QString();
        sensor.value = CurrentText(trends[i]);
        sensor.state = i < alarms.size() ? StateOf(alarms[i]) : FieldState::Normal;
        sensor.colour = i < chart.series().size() ? chart.series()[i].style.colour : QColor(Qt::black);
        if (i < chart.lines().size())
            sensor.spark = chart.lines()[i];
    }
    return sensors;
}

// Keeps the order and length of alarms, so an index here is the sensor's index there.
std::vector<bool> AlarmsOn(const std::vector<AlarmState>& alarms)
{
    std::vector<bool> on;
    on.reserve(alarms.size());
    for (const AlarmState& alarm : alarms)
        on.push_back(alarm.anyActive());
    return on;
}

}  // namespace rv

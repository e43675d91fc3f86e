#pragma once

#include "monitor/sensor_settings.h"
#include "trend/alarm_state.h"
#include "trend/sensor_trend.h"

#include <QIcon>

#include <cstddef>
#include <cstdint>
#include <optional>

class QTableWidget;

namespace rv {

// The table under the chart: a row a sensor, its statistics, its name and
// thresholds (editable in a live run), its line's swatch and its alarm's
// colour. Cells are written only when their text changes, so a poll
// repaints only what moved; the columns have fixed widths for the widest
// text a cell can hold, since a table sized to its contents measures every
// cell on every poll, and its size hint is measured when its rows or
// columns change, not at every cell written. The name column widens to
// the longest name, up to a limit beyond which a name is elided and whole
// in its tooltip.
class StatisticsTable {
public:
    enum Column { kAddress, kName, kCurrent, kMin, kMax, kMean, kReplies, kTimeouts, kErrors, kDry, kWet, kColumnCount };

    // The table of the window's form, which owns it.
    explicit StatisticsTable(QTableWidget* table);

    // Empties the table for count sensors.
    void setRows(std::size_t count);
    void showStatistics(std::size_t row, const SensorTrend& trend);
    void showSetting(std::size_t row, const SensorSetting& setting, bool editable);
    void showAlarms(std::size_t row, const AlarmState& alarms);
    void showSwatch(std::size_t row, const QIcon& swatch);
    // Lets the table grow as high as all its rows; the height of its
    // first five (a scroll bar beyond), to start with.
    int fit();
    // The table's own changes are under way, not the operator's edits.
    bool filling() const { return m_filling; }

private:
    void setCell(int row, int column, const QString& text, bool editable = false);
    // Widens the name column for a longer name, up to a limit.
    void fitName(int row, const QString& name);

    QTableWidget* m_table;
    bool m_filling = false;
    int m_nameWidth = 0;  // the name column's width before any name
};

// What an edit of a sensor's cell makes of its setting: the setting with
// the name or threshold typed, or why the text was refused, for the status
// line (a threshold is 0 to 100 with up to two decimals; empty clears it).
struct SettingEdit {
    std::optional<SensorSetting> setting;
    QString refusal;
};
// None for a column that holds no setting.
std::optional<SettingEdit> EditedSetting(SensorSetting setting, int column, const QString& text, std::uint8_t address);

}  // namespace rv

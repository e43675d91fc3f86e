#pragma once

#include "monitor/sensor_settings.h"
#include "trend/alarm_state.h"
#include "trend/sensor_trend.h"

#include <QIcon>

#include <cstddef>

class QTableWidget;

namespace rv {

// The table under the chart: a row a sensor, its statistics, its name and
// thresholds (editable in a live run), its line's swatch and its alarm's
// colour. Cells are written only when their text changes, so a poll
// repaints only what moved; the columns have fixed widths for the widest
// text a cell can hold, since a table sized to its contents measures every
// cell on every poll.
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
    // Makes the table as high as its rows, up to five (a scroll bar
    // beyond); that height.
    int fit();
    // The table's own changes are under way, not the operator's edits.
    bool filling() const { return m_filling; }

private:
    void setCell(int row, int column, const QString& text, bool editable = false);

    QTableWidget* m_table;
    bool m_filling = false;
};

}  // namespace rv

#pragma once

#include <QObject>

#include <cstddef>
#include <optional>

class QTableWidget;

namespace rv {

// The sensor the chart points at among many: the statistics table's row
// under the pointer, else the row of its selected cell (a click on a cell,
// or a tile chosen in the field view, which selects the sensor's name;
// Ctrl and a click lets go). The chart draws
// that sensor's alarm bands and lifts its line over the others.
class SensorFocus final : public QObject {
    Q_OBJECT

public:
    // Watches the table, which owns it.
    explicit SensorFocus(QTableWidget* table);

    std::optional<std::size_t> current() const;
    std::optional<std::size_t> selected() const;
    void select(std::size_t row);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hover(std::optional<std::size_t> row);

    QTableWidget* m_table;
    std::optional<std::size_t> m_hovered;
};

}  // namespace rv

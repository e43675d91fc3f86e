/*
 * Turns pointer moves and selection in a table into one focused row. The hovered row outweighs the
 * selected one, and changed() tells listeners to ask current() again. It carries no row, and may
 * come when current() is the same as before, as when the selection changes under a hovering
 * pointer.
 */
#include "monitor/sensor_focus.h"

#include "monitor/statistics_table.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QTableWidget>

namespace rv {

SensorFocus::SensorFocus(QTableWidget* table) : QObject(table), m_table(table)
{
    // A cell, not the row: the row's other cells keep their alarm's colour.
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, cellEntered comes only while a mouse button is held down.
    m_table->setMouseTracking(true);
    // The table has no signal for the pointer leaving its cells; the viewport, which gets the
    // mouse events, receives the Leave event.
    m_table->viewport()->installEventFilter(this);
    connect(m_table, &QTableWidget::cellEntered, this, [this](int row, int) { hover(static_cast<std::size_t>(row)); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &SensorFocus::changed);
}

std::optional<std::size_t> SensorFocus::current() const
{
    return m_hovered ? m_hovered : selected();
}

std::optional<std::size_t> SensorFocus::selected() const
{
    const QModelIndexList cells = m_table->selectionModel()->selectedIndexes();
    if (cells.isEmpty())
        return std::nullopt;
    return static_cast<std::size_t>(cells.front().row());
}

void SensorFocus::select(std::size_t row)
{
    m_table->setCurrentCell(static_cast<int>(row), StatisticsTable::kName);
    m_table->scrollToItem(m_table->item(static_cast<int>(row), StatisticsTable::kName));
}

void SensorFocus::hover(std::optional<std::size_t> row)
{
    // cellEntered comes for each cell, so moving along one row ends here without a signal.
    if (m_hovered == row)
        return;
    m_hovered = row;
    emit changed();
}

bool SensorFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Leave)
        hover(std::nullopt);
    return QObject::eventFilter(watched, event);
}

}  // namespace rv

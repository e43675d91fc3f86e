/*
 * Fills and sizes the table that has one row per sensor: readings and counts, the operator's name
 * and thresholds, alarm colours and the line's swatch. setRows() empties the table, then
 * showStatistics() and showSetting() create the cells through setCell(). Colours and swatches go
 * only onto cells that exist, so they come after. m_filling is raised around writes of text and
 * colour, which the table signals just as it does a user's edit. EditedSetting() takes the way
 * back, from typed text to a setting.
 */
#include "monitor/statistics_table.h"

#include "monitor/monitor_texts.h"
#include "monitor/statistics_cell_delegate.h"
#include "trend/address_values.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace rv {

namespace {

// A row's colour while an alarm lasts; a silence outweighs a reading.
const QColor kDryColour(0xFF, 0xE0, 0xB2);
const QColor kWetColour(0xBB, 0xDE, 0xFB);
const QColor kSilentColour(0xE0, 0xE0, 0xE0);

}  // namespace

// The table must already have its columns and header items, as their texts are measured here.
StatisticsTable::StatisticsTable(QTableWidget* table) : m_table(table)
{
    m_table->setItemDelegate(new StatisticsCellDelegate(m_table));  // the table owns it
    m_table->setIconSize(QSize(24, 12));
    const QFontMetrics metrics(m_table->font());
    const int padding = metrics.averageCharWidth() + 4;
    for (int column = 0; column < kColumnCount; ++column) {
        // Each column is sized for a sample of its longest usual text, or for its heading if that
        // is wider. The range test relies on the count columns being neighbours.
        const QString widest = column == kAddress                      ? QStringLiteral("250")
                               : column == kName                       ? QStringLiteral("北区苗床 30cm")
                               : column >= kReplies && column <= kErrors ? QStringLiteral("999999")
                                                                         : QStringLiteral("-455.35");
        const int width = std::max(metrics.horizontalAdvance(widest),
                                   metrics.horizontalAdvance(m_table->horizontalHeaderItem(column)->text()));
        // The address's cell holds the line's swatch too.
        const int swatch = column == kAddress ? m_table->iconSize().width() + padding : 0;
        m_table->setColumnWidth(column, width + padding + swatch);
    }
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Kept because fitName() may widen the column later; setRows() goes back to this width.
    m_nameWidth = m_table->columnWidth(kName);
    m_table->verticalHeader()->setDefaultSectionSize(metrics.height() + 8);
    // The size hint follows the contents, whose size only the rows and the
    // sections' sizes change, never a cell's text; kept at AdjustToContents,
    // every cell written would lay the whole window out again
    // (QAbstractItemView::dataChanged asks for new geometry). Setting the
    // policy again has Qt measure the contents afresh, once.
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    // Switching there and back is needed because setting a policy that is already in force does
    // nothing.
    const auto measureAgain = [table] {
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    };
    QObject::connect(m_table->model(), &QAbstractItemModel::rowsInserted, m_table, measureAgain);
    QObject::connect(m_table->model(), &QAbstractItemModel::rowsRemoved, m_table, measureAgain);
    QObject::connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, m_table, measureAgain);
    QObject::connect(m_table->verticalHeader(), &QHeaderView::sectionResized, m_table, measureAgain);
}

void StatisticsTable::setRows(std::size_t count)
{
    m_filling = true;
    // Deletes the cells but keeps the headings, so no old colour, swatch or tooltip carries over
    // to another sensor's row.
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(count));
    m_table->setColumnWidth(kName, m_nameWidth);
    m_filling = false;
}

// Creates the cell at its first write and afterwards changes only what differs, since each change
// is signalled and has the cell drawn again.
void StatisticsTable::setCell(int row, int column, const QString& text, bool editable)
{
    QTableWidgetItem* item = m_table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment((column == kName ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        m_table->setItem(row, column, item);  // the table owns it
    }
    // A new item is editable by default, so the flag has to be taken off for a read-only cell; its
    // other flags stay as they are.
    const Qt::ItemFlags flags = editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable;
    if (item->flags() != flags)
        item->setFlags(flags);
    if (item->text() != text)
        item->setText(text);
}

// Leaves name and thresholds alone, so a new reading does not overwrite what showSetting() put
// there.
void StatisticsTable::showStatistics(std::size_t index, const SensorTrend& trend)
{
    const RunStatistics& statistics = trend.statistics();
    const int row = static_cast<int>(index);
    m_filling = true;
    setCell(row, kAddress, QString::number(trend.address()));
    setCell(row, kCurrent, CurrentText(trend));
    setCell(row, kMin, PercentCellText(statistics.min()));
    setCell(row, kMax, PercentCellText(statistics.max()));
    setCell(row, kMean, MeanText(statistics.mean()));
    setCell(row, kReplies, QString::number(statistics.replies()));
    setCell(row, kTimeouts, QString::number(statistics.timeouts()));
    setCell(row, kErrors, QString::number(statistics.errors()));
    m_filling = false;
}

void StatisticsTable::showSetting(std::size_t index, const SensorSetting& setting, bool editable)
{
    const int row = static_cast<int>(index);
    m_filling = true;
    setCell(row, kName, setting.name, editable);
    // Needs the name's cell to exist, so it follows the setCell() that creates it.
    fitName(row, setting.name);
    setCell(row, kDry, ThresholdText(setting.dry), editable);
    setCell(row, kWet, ThresholdText(setting.wet), editable);
    m_filling = false;
}

void StatisticsTable::showAlarms(std::size_t row, const AlarmState& alarms)
{
    // The empty brush stays when no alarm is active, and setting it takes the last alarm's colour
    // off the row.
    QBrush brush;
    if (alarms.active(AlarmKind::Silent))
        brush = kSilentColour;
    else if (alarms.active(AlarmKind::Dry))
        brush = kDryColour;
    else if (alarms.active(AlarmKind::Wet))
        brush = kWetColour;
    m_filling = true;
    // Cells not yet written are skipped and get no colour until the next call.
    for (int column = 0; column < kColumnCount; ++column)
        if (QTableWidgetItem* item = m_table->item(static_cast<int>(row), column))
            item->setBackground(brush);
    m_filling = false;
}

void StatisticsTable::showSwatch(std::size_t row, const QIcon& swatch)
{
    // Does nothing until the address cell has been written.
    if (QTableWidgetItem* item = m_table->item(static_cast<int>(row), kAddress))
        item->setIcon(swatch);
}

void StatisticsTable::fitName(int row, const QString& name)
{
    // A name longer than the widest the column takes is cut short with an
    // ellipsis, and whole in its tooltip.
    const QFontMetrics metrics(m_table->font());
    const int padding = metrics.averageCharWidth() + 4;
    const int wanted = metrics.horizontalAdvance(name) + padding;
    const int most = metrics.horizontalAdvance(QStringLiteral("北区第三试验田苗床东侧 30cm")) + padding;
    // The column only grows here, so a short name in one row cannot cut a longer one in another.
    // With a width of 120 and a limit of 200, a name wanting 150 sets 150, and one wanting 260
    // sets 200 and gets the tooltip.
    if (wanted > m_table->columnWidth(kName))
        m_table->setColumnWidth(kName, std::min(wanted, most));
    // The empty string clears the tooltip left by an earlier, longer name.
    m_table->item(row, kName)->setToolTip(wanted > most ? name : QString());
}

// Works on its own copy of the setting and stores nothing. The result has three forms: none for a
// column that holds no setting, a changed setting with an empty message, or no setting with a
// message saying why the text was refused.
std::optional<SettingEdit> EditedSetting(SensorSetting setting, int column, const QString& text, std::uint8_t address)
{
    const QString trimmed = text.trimmed();
    if (column == StatisticsTable::kName) {
        setting.name = trimmed;
        return SettingEdit{setting, {}};
    }
    if (column != StatisticsTable::kDry && column != StatisticsTable::kWet)
        return std::nullopt;
    // Stays none for an empty entry, which is how the operator switches an alarm off; only text
    // that fails to parse is refused.
    std::optional<std::int32_t> value;
    if (!trimmed.isEmpty()) {
        value = ParsePercent(trimmed.toStdString());
        if (!value)
            return SettingEdit{std::nullopt, QStringLiteral("地址 %1：“%2”不是 0 到 100 之间、最多两位小数的水分值，未修改")
                                                 .arg(address)
                                                 .arg(trimmed)};
    }
    (column == StatisticsTable::kDry ? setting.dry : setting.wet) = value;
    return SettingEdit{setting, {}};
}

// Limits the table to the height of all its rows and returns a starting height for at most five,
// counting an empty table as one row. With a frame of 1 and header and rows 24 high, 12 rows give
// a maximum of 2 + 24 + 288 = 314 and a return of 2 + 24 + 120 = 146. Call it again when the row
// count changes.
int StatisticsTable::fit()
{
    constexpr int kRowsAtFirst = 5;
    const auto heightFor = [this](int rows) {
        return 2 * m_table->frameWidth() + m_table->horizontalHeader()->sizeHint().height() +
               rows * m_table->verticalHeader()->defaultSectionSize();
    };
    // Dragging the splitter shows every row; a scroll bar until then.
    m_table->setMaximumHeight(heightFor(std::max(m_table->rowCount(), 1)));
    return heightFor(std::clamp(m_table->rowCount(), 1, kRowsAtFirst));
}

}  // namespace rv

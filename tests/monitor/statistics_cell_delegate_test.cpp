/*
 * Checks that the statistics table's delegate paints just what QStyledItemDelegate paints. A small
 * table is put into the state a case asks for and grabbed twice with only the delegate exchanged,
 * so a difference points to the delegate. Qt's picture is made afresh on the same machine, so no
 * stored image has to match its fonts or style.
 */
#include "monitor/statistics_cell_delegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The statistics table's cells drawn by its own delegate and by Qt's,
// pixel for pixel, in every state a cell can be in.
struct CellRow {
    const char* name;
    // Runs once the table is shown, and before either picture is taken.
    std::function<void(QTableWidget&)> arrange;
};

void PrintTo(const CellRow& row, std::ostream* out)
{
    *out << row.name;
}

QTableWidgetItem* Item(QTableWidget& table, int row, int column, const QString& text, Qt::Alignment alignment)
{
    auto* item = new QTableWidgetItem(text);
    // setTextAlignment replaces the whole alignment, so the vertical part has to be given along
    // with the horizontal one.
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    table.setItem(row, column, item);  // the table owns it
    return item;
}

class StatisticsCells : public testing::TestWithParam<CellRow> {
protected:
    StatisticsCells()
    {
        table.setColumnCount(3);
        table.setRowCount(3);
        table.verticalHeader()->hide();
        for (int column = 0; column < 3; ++column)
            table.setColumnWidth(column, 90);
        // Three columns of 90 take 270 of the 320 pixels, so every column is in view and gets
        // compared.
        table.resize(320, 160);
        for (int row = 0; row < 3; ++row) {
            Item(table, row, 0, QString::number(row + 1), Qt::AlignRight);
            Item(table, row, 1, QStringLiteral("北区 30cm"), Qt::AlignLeft);
            Item(table, row, 2, QStringLiteral("-12.34"), Qt::AlignRight);
        }
    }

    // The view does not own its delegate, so the earlier one is put back before returning and the
    // table never keeps a pointer to a caller's local.
    QImage drawnWith(QAbstractItemDelegate* delegate)
    {
        QAbstractItemDelegate* before = table.itemDelegate();
        table.setItemDelegate(delegate);
        const QImage image = table.grab().toImage().convertToFormat(QImage::Format_RGB32);
        table.setItemDelegate(before);
        return image;
    }

    QTableWidget table;
};

TEST_P(StatisticsCells, AreDrawnAsQtDrawsThem)
{
    table.show();
    GetParam().arrange(table);
    // Lets focus and layout changes finish, so both pictures start from the same state.
    QCoreApplication::processEvents();
    QStyledItemDelegate qt;
    rv::StatisticsCellDelegate own;
    const QImage expected = drawnWith(&qt);
    const QImage drawn = drawnWith(&own);
    // Stops the test here on a mismatch, since the loop below reads both images with one set of
    // coordinates.
    ASSERT_EQ(drawn.size(), expected.size());
    long differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differing += drawn.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, StatisticsCells,
    testing::Values(
        CellRow{"FiguresAndNames", [](QTableWidget&) {}},
        CellRow{"AnAlarmsColour",
                [](QTableWidget& table) {
                    for (int column = 0; column < 3; ++column)
                        table.item(1, column)->setBackground(QColor(0xFF, 0xE0, 0xB2));
                }},
        CellRow{"ARowSelected", [](QTableWidget& table) { table.selectRow(2); }},
        CellRow{"TheCurrentCellWithTheKeyboard",
                [](QTableWidget& table) {
                    // This selects the cell as well as making it current. The focus mark also
                    // needs the table to hold the keyboard focus, hence the second call.
                    table.setCurrentCell(0, 1);
                    table.setFocus();
                }},
        CellRow{"ANameCutShort",
                [](QTableWidget& table) { table.item(0, 1)->setText(QStringLiteral("北区第三试验田苗床东侧 30cm")); }},
        CellRow{"TextOnTwoLines",
                [](QTableWidget& table) { table.item(2, 1)->setText(QStringLiteral("北区\n30cm")); }},
        CellRow{"ASwatch",
                [](QTableWidget& table) {
                    QPixmap swatch(24, 12);
                    swatch.fill(Qt::darkGreen);
                    // Column 0 also holds a right-aligned number, so icon and text have to share
                    // the cell.
                    table.item(1, 0)->setIcon(QIcon(swatch));
                }},
        CellRow{"AnEmptyCell", [](QTableWidget& table) { table.item(2, 2)->setText(QString()); }},
        CellRow{"Disabled", [](QTableWidget& table) { table.setEnabled(false); }}),
    [](const testing::TestParamInfo<CellRow>& row) { return std::string(row.param.name); });

}  // namespace

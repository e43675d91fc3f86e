#pragma once

#include <QStyledItemDelegate>

namespace rv {

// Draws a cell of the statistics table as Qt's own delegate does under the
// Fusion and Windows styles, with a third of its text work: that style
// measures a cell's text for a size the table never uses, then lays it out
// once to see whether it must be cut short and once more to draw it. A
// reading changes a few cells of its row, each of which is drawn again, so
// that text work is most of what the table costs a poll. Text that fits
// on one line is laid out once and drawn where the style would draw it; a
// cell with a check box, an icon, a focus frame or an editor, text that
// wraps or is cut short, or another style is left to Qt's delegate.
class StatisticsCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace rv

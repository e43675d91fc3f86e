/*
 * Paints a table cell by a short path when its text is plain and fits on one line, and otherwise
 * hands the untouched option to Qt's delegate. The checks run from cheap to costly: style and cell
 * features first, then a single text layout, which is also the one drawn. Nothing is painted
 * before the last check has passed, so a fallback never draws over a half-finished cell.
 */
#include "monitor/statistics_cell_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>

#include <cstring>

namespace rv {

namespace {

// The styles whose item views draw with QCommonStyle's own item code,
// which the plain path below follows; subclasses and style sheets may not.
bool DrawsItemsAsCommonStyle(const QStyle* style)
{
    // className() names the object's own class, so a subclass fails the exact comparison, where a
    // cast would let it through.
    const char* name = style->metaObject()->className();
    return std::strcmp(name, "QFusionStyle") == 0 || std::strcmp(name, "QWindowsStyle") == 0;
}

// Looks at what initStyleOption() has filled in, so it must be given that copy and not the option
// paint() receives.
bool Plain(const QStyleOptionViewItem& option)
{
    constexpr QStyle::State kOwnDrawing = QStyle::State_HasFocus | QStyle::State_Editing;
    constexpr QStyleOptionViewItem::ViewItemFeatures kOwnParts =
        QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    return !(option.state & kOwnDrawing) && !(option.features & kOwnParts) &&
           option.decorationPosition == QStyleOptionViewItem::Left && !option.text.contains(u'\n') &&
           !option.text.contains(QChar::LineSeparator);
}

}  // namespace

void StatisticsCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = cell.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The fallback passes the original option, since Qt's paint() fills in its own copy from the
    // index.
    if (!DrawsItemsAsCommonStyle(style) || !Plain(cell) || cell.text.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Without an icon or a check box the text has the whole cell, less the
    // style's margin at either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // With a margin of 3, a cell 60 pixels wide leaves 54 for the text.
    const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(cell.features & QStyleOptionViewItem::WrapText ? QTextOption::WordWrap
                                                                          : QTextOption::ManualWrap);
    textOption.setTextDirection(cell.direction);
    // Turns leading and trailing alignment into left or right for the cell's direction.
    textOption.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));
    QTextLayout layout(cell.text, cell.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(textRect.width());
    line.setPosition(QPointF(0, 0));
    // A second line exists only if the first did not take all the text. It has to be asked for
    // before endLayout().
    const bool oneLine = !layout.createLine().isValid();
    layout.endLayout();
    // A text with no place to break stays on one line even when it is too wide, so counting lines
    // is not enough.
    if (!oneLine || line.naturalTextWidth() > textRect.width()) {
        QStyledItemDelegate::paint(painter, option, index);  // cut short with an ellipsis
        return;
    }
    // Only the top of this rectangle is used, since the layout already aligns the line across the
    // width of textRect. Text 16 high in a cell 24 high, centred, starts 4 below the cell's top.
    const QRect aligned = QStyle::alignedRect(Qt::LayoutDirectionAuto, cell.displayAlignment,
                                              layout.boundingRect().size().toSize(), textRect);

    painter->save();
    painter->setClipRect(cell.rect);
    // The panel brings the background and selection colour, so it has to come before the text.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
    // Disabled outweighs inactive, and the pen must match the group and selection the panel was
    // drawn with.
    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
    layout.draw(painter, QPointF(textRect.x(), aligned.top()));
    painter->restore();
}

}  // namespace rv

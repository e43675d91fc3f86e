#include "console/list_style.h"

#include <QStyleOption>

namespace rv {

namespace {

// Wide enough for the style's arrow mark with a pixel either side.
constexpr int kDropDownButtonWidth = 12;

}  // namespace

ListStyle::ListStyle(QObject* parent)
{
    setParent(parent);
}

QRect ListStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                const QWidget* widget) const
{
    const QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    if (control != CC_ComboBox || (part != SC_ComboBoxArrow && part != SC_ComboBoxEditField))
        return rect;
    const QRect button = QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget);
    const int spare = button.width() - kDropDownButtonWidth;
    if (spare <= 0)
        return rect;
    // Worked out left to right; visualRect mirrors it for right-to-left.
    QRect logical = visualRect(option->direction, option->rect, rect);
    if (part == SC_ComboBoxArrow)
        logical.setLeft(logical.left() + spare);
    else
        logical.setWidth(logical.width() + spare);
    return visualRect(option->direction, option->rect, logical);
}

}  // namespace rv

/*
 * Fits fonts and sizes to the form's lists and hex boxes, once per call; a list needs its entries
 * beforehand.
 */
#include "console/form_faces.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace rv {

void UseListFace(QComboBox& list, QStyle& listStyle)
{
    QFont font = list.font();
    font.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), font.family()});
    list.setFont(font);
    list.setStyle(&listStyle);

    // Measured after font and style are set, since both affect the width.
    QAbstractItemView* view = list.view();
    int width = view->sizeHintForColumn(0) + 2 * view->frameWidth();
    // The scroll bar takes room only when entries exceed the visible rows.
    if (list.count() > list.maxVisibleItems())
        width += view->verticalScrollBar()->sizeHint().width();
    view->setMinimumWidth(width);
}

void UseHexFace(QPlainTextEdit& box)
{
    QFont font = box.font();
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(8);
    box.setFont(font);
    box.document()->setDocumentMargin(1);
}

}  // namespace rv

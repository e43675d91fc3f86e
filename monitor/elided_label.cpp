/*
 * A label that shortens its text at paint time, leaving the stored text untouched.
 */
#include "monitor/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace rv {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    // Ignored makes layouts disregard the hint's width and hand out whatever space there is.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    // Recomputed at each paint, so a resize needs no extra handling.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace rv

/*
 * Draws a line between two stored points; each setter queues the repaint that shows its change.
 */
#include "console/line_widget.h"

#include <QPainter>

namespace rv {

LineWidget::LineWidget(QWidget* parent)
    : QWidget(parent)
{
    // Clicks reach whatever lies under the widget's rectangle.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineWidget::setLineStart(QPoint point)
{
    m_start = point;
    update();
}

void LineWidget::setLineEnd(QPoint point)
{
    m_end = point;
    update();
}

void LineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    painter.drawLine(m_start, m_end);
}

}  // namespace rv

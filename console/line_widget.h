#pragma once

#include <QPoint>
#include <QWidget>

namespace rv {

// A straight one-pixel line between two points of the widget, in the window
// text colour. The form's lines are not all horizontal or vertical (the slash
// between the two counters), which a QFrame line cannot draw.
class LineWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPoint lineStart READ lineStart WRITE setLineStart)
    Q_PROPERTY(QPoint lineEnd READ lineEnd WRITE setLineEnd)

public:
    explicit LineWidget(QWidget* parent = nullptr);

    QPoint lineStart() const { return m_start; }
    void setLineStart(QPoint point);
    QPoint lineEnd() const { return m_end; }
    void setLineEnd(QPoint point);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint m_start;
    QPoint m_end;
};

}  // namespace rv

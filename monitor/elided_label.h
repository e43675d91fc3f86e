#pragma once

#include <QLabel>

namespace rv {

// A one-line label that never asks for more width than it is given: a
// text longer than its width is drawn cut short with an ellipsis (its
// tooltip holds it whole), so a long status line cannot widen the window
// past the screen. text() is the whole text.
class ElidedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace rv

#pragma once

#include "console/message_boxes.h"

#include <QPointer>
#include <QWidget>

namespace rv {

// MessageBoxes as modal QMessageBox dialogs over the owner window.
class QtMessageBoxes final : public MessageBoxes {
public:
    // The boxes are centred over owner and block it; without one they are
    // application-modal and centred on the screen.
    void setOwner(QWidget* owner) { m_owner = owner; }

    void information(const QString& text) override;
    void warning(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> m_owner;
};

}  // namespace rv

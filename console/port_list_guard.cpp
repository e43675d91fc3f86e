#include "console/port_list_guard.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QObject>

namespace rv {

namespace {

class WheelBlocker final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void KeepPortListOnItsEntries(QComboBox* list)
{
    list->installEventFilter(new WheelBlocker(list));
    QLineEdit* edit = list->lineEdit();
    if (!edit)
        return;
    // Queued, so a confirmed entry's own activation has run first.
    QObject::connect(
        edit, &QLineEdit::editingFinished, list,
        [list] {
            if (list->findText(list->currentText()) == -1 && list->currentIndex() >= 0)
                list->setEditText(list->itemText(list->currentIndex()));
        },
        Qt::QueuedConnection);
}

}  // namespace rv

/*
 * Builds a question box with three buttons, opens it without waiting and hands the choice to a
 * callback.
 */
#include "monitor/run_start_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace rv {

void AskToContinue(QWidget* parent, std::function<void(bool keep)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("开始"),
                                QStringLiteral("保留图表和统计，接着监测；还是清除它们，开始新的一次监测？"),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("boxHowToBegin"));
    QPushButton* keep = box->addButton(QStringLiteral("继续"), QMessageBox::AcceptRole);
    QPushButton* fresh = box->addButton(QStringLiteral("新的监测"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    // The box frees itself once closed, and its connection and the moved-in callback go with it,
    // so the caller has nothing to keep.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [keep, fresh, answer = std::move(answer)](QAbstractButton* button) {
                         // Cancelling calls nothing, so answer hears only of a choice: true for
                         // keep, false for fresh.
                         if (button == keep || button == fresh)
                             answer(button == keep);
                     });
    box->open();
}

}  // namespace rv

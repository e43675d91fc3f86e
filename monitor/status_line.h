#pragma once

#include <QLabel>
#include <QTimer>

namespace rv {

// The window's status line: one line that never asks for more width than
// it is given, so a long text cannot widen the window past the screen. A
// text longer than its width is drawn cut short with an ellipsis; its
// tooltip holds it whole, with the details given. text() is the whole text.
class StatusLine final : public QLabel {
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent = nullptr);

    // Says text, in red for a problem; details (one a line) follow it in
    // the tooltip.
    void say(const QString& text, bool problem, const QString& details = {});
    // Says text for a few seconds (a saved picture), then what it said
    // before comes back, unless something newer was said meanwhile.
    void notice(const QString& text, bool problem);
    bool problem() const { return m_problem; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_problem = false;
    QTimer m_noticeTimer;
    QString m_notice;
    QString m_beforeNotice;
    QString m_beforeDetails;
    bool m_beforeProblem = false;
};

}  // namespace rv

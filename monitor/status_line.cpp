/*
 * Shows one line of text, elided when painted, with the full text and details in the tooltip. A
 * notice saves what stood there, speaks through say and starts a timer that puts the saved text
 * back. The tooltip doubles as the store of the details.
 */
#include "monitor/status_line.h"

#include <QPainter>
#include <QStyle>

namespace rv {

namespace {

// How long a notice holds the status line.
constexpr int kNoticeMs = 4000;

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_noticeTimer.setSingleShot(true);
    m_noticeTimer.setInterval(kNoticeMs);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] {
        // Text said since the notice differs from m_notice and is left standing.
        if (text() == m_notice)
            say(m_beforeNotice, m_beforeProblem, m_beforeDetails);
    });
}

void StatusLine::say(const QString& text, bool problem, const QString& details)
{
    setText(text);
    setToolTip(details.isEmpty() ? text : text + u'\n' + details);
    m_problem = problem;
    setStyleSheet(problem ? QStringLiteral("color: #B00020;") : QString());
}

void StatusLine::notice(const QString& text, bool problem)
{
    // A notice that follows another keeps what the first one saved, so the line returns to the
    // text before both.
    if (!m_noticeTimer.isActive()) {
        m_beforeNotice = this->text();
        m_beforeProblem = m_problem;
        const qsizetype lineEnd = toolTip().indexOf(u'\n');
        m_beforeDetails = lineEnd < 0 ? QString() : toolTip().mid(lineEnd + 1);
    }
    say(text, problem);
    m_notice = text;
    m_noticeTimer.start();
}

QSize StatusLine::minimumSizeHint() const
{
    // No width is asked for, only the height of one text line.
    return {0, fontMetrics().height()};
}

QSize StatusLine::sizeHint() const
{
    return {0, fontMetrics().height()};
}

void StatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace rv

/*
 * Records what the window shows while a test runs, to be compared afterwards. Value box changes go
 * to one list, which textsOf filters by box; timer ticks and shown replies share one timeline, in
 * the order they happened. Entries are added from within the window's own signals and events, so
 * they catch brief states that a test polling a condition could miss.
 */
#include "window_observer.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

namespace rv::testing {

WindowObserver::WindowObserver(FrmMain& window, const SerialLink& link)
    : m_window(window)
    , m_link(link)
{
    for (int box = 0; box < kValueBoxCount; ++box) {
        auto* value = window.findChild<QLineEdit*>(QStringLiteral("txtValue_%1").arg(box));
        Q_ASSERT(value != nullptr);
        // textChanged fires only when the text differs, so the same reading set twice in a row
        // leaves one entry.
        connect(value, &QLineEdit::textChanged, this,
                [this, box](const QString& text) { m_valueChanges.push_back({box, text}); });
    }
    auto* state = window.findChild<QPlainTextEdit*>(QStringLiteral("txtState"));
    Q_ASSERT(state != nullptr);
    connect(state, &QPlainTextEdit::textChanged, this, &WindowObserver::replyShown);
    // A filter sees the tick's timer event before the window's handler runs.
    auto* timer = window.findChild<QTimer*>(QStringLiteral("Timer2"));
    Q_ASSERT(timer != nullptr);
    timer->installEventFilter(this);
}

std::vector<QString> WindowObserver::textsOf(int box) const
{
    std::vector<QString> texts;
    for (const ValueChange& change : m_valueChanges) {
        if (change.box == box)
            texts.push_back(change.text);
    }
    return texts;
}

bool WindowObserver::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Timer) {
        const auto* counter = m_window.findChild<QLabel*>(QStringLiteral("lblCounter"));
        // Taken before the tick is handled, so image and counter are still what the previous tick
        // and any reply since have left.
        m_timeline.push_back({Moment::Kind::Tick, m_window.frontStatusImage(), {},
                              counter != nullptr ? counter->text() : QString(), m_link.PortOpen()});
    }
    // The base class returns false, which lets the event go on to the timer; returning true would
    // swallow the tick and no poll would follow.
    return QObject::eventFilter(watched, event);
}

void WindowObserver::replyShown()
{
    const auto* state = m_window.findChild<QPlainTextEdit*>(QStringLiteral("txtState"));
    const QString text = state->toPlainText();
    // The clearing before each request is not a reply.
    if (text.isEmpty())
        return;
    m_timeline.push_back({Moment::Kind::Reply, m_window.frontStatusImage(), text, {}, m_link.PortOpen()});
}

}  // namespace rv::testing

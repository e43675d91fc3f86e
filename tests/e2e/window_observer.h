#pragma once

#include "console/main_window.h"
#include "reply/reply_decoder.h"
#include "serial/serial_link.h"

#include <QObject>
#include <QString>

#include <vector>

class QEvent;

namespace rv::testing {

// Records what the window shows while it polls: every text a value box
// takes, and a timeline of the replies shown in txtState and of the polling
// ticks, each with the status image in front at that moment.
class WindowObserver : public QObject {
    Q_OBJECT

public:
    struct ValueChange {
        int box = 0;
        QString text;
    };

    struct Moment {
        enum class Kind {
            Tick,   // a polling tick, before the window handles it
            Reply,  // a reply about to be shown in txtState
        };
        Kind kind = Kind::Tick;
        // The image in front as the moment begins. A notification handler
        // shows the reply text before it changes the image, so the image a
        // reply left is the one in front at the next moment.
        QString frontImage;
        QString stateText;  // Reply only
        QString counter;    // lblCounter; Tick only
        bool portOpen = false;
    };

    WindowObserver(FrmMain& window, const SerialLink& link);

    const std::vector<ValueChange>& valueChanges() const { return m_valueChanges; }
    // The texts value box `box` took, in order.
    std::vector<QString> textsOf(int box) const;
    const std::vector<Moment>& timeline() const { return m_timeline; }
    // The image in front now.
    QString frontImage() const { return m_window.frontStatusImage(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void replyShown();

    FrmMain& m_window;
    const SerialLink& m_link;
    std::vector<ValueChange> m_valueChanges;
    std::vector<Moment> m_timeline;
};

}  // namespace rv::testing

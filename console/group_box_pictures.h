#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

#include <map>

class QGroupBox;

namespace rv {

// Paints each group box it watches below its title band from a picture of
// the box's own frame, drawn by the style once and again only when the box
// changes (size, title, font, palette, enabled state or style). The style
// lays the title out and looks its frame image up by file name at every
// paint, and a poll repaints three group boxes under the labels and the value
// box whose texts change. The picture is what the style draws there, so the
// pixels on screen stay the same.
class GroupBoxPictures : public QObject {
public:
    explicit GroupBoxPictures(QObject* parent = nullptr);

    void watch(QGroupBox& box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Picture {
        QPixmap pixmap;
        QString title;  // setTitle sends no event of its own
        bool current = false;
    };

    bool paintFromPicture(QGroupBox& box, QEvent& event);
    void draw(QGroupBox& box);

    // By object: a box being destroyed still sends events, no longer as a
    // group box.
    std::map<const QObject*, Picture> m_pictures;
    const QObject* m_drawing = nullptr;  // the box painting itself into its picture
};

}  // namespace rv

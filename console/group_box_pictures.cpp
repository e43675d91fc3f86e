#include "console/group_box_pictures.h"

#include <QEvent>
#include <QGroupBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace rv {

GroupBoxPictures::GroupBoxPictures(QObject* parent) : QObject(parent) {}

void GroupBoxPictures::watch(QGroupBox& box)
{
    m_pictures.emplace(&box, Picture{});
    box.installEventFilter(this);
    connect(&box, &QObject::destroyed, this, [this](QObject* gone) { m_pictures.erase(gone); });
}

bool GroupBoxPictures::eventFilter(QObject* watched, QEvent* event)
{
    const auto picture = m_pictures.find(watched);
    if (picture == m_pictures.end() || watched == m_drawing)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        return paintFromPicture(*static_cast<QGroupBox*>(watched), *event);
    case QEvent::Resize:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
        picture->second.current = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool GroupBoxPictures::paintFromPicture(QGroupBox& box, QEvent& event)
{
    Picture& picture = m_pictures.at(&box);
    if (!picture.current || picture.title != box.title()) {
        // This paint is the style's own; the picture is drawn after it.
        picture.current = false;
        QTimer::singleShot(0, this, [this, box = QPointer<QGroupBox>(&box)] {
            if (box)
                draw(*box);
        });
        return false;
    }
    // Text drawn into a transparent picture is blended a shade apart from
    // text drawn straight onto the window, so the title band, whose text it
    // is, is always the style's to paint; the frame's edges come out alike.
    const QRegion& region = static_cast<QPaintEvent&>(event).region();
    if (region.boundingRect().top() < box.contentsRect().top())
        return false;
    QPainter painter(&box);
    painter.setClipRegion(region);
    painter.drawPixmap(0, 0, picture.pixmap);
    return true;
}

void GroupBoxPictures::draw(QGroupBox& box)
{
    Picture& picture = m_pictures.at(&box);
    if (picture.current && picture.title == box.title())
        return;
    const qreal ratio = box.devicePixelRatioF();
    QPixmap pixmap(box.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    m_drawing = &box;
    // Neither the window's background nor the children: the box's own paint.
    box.render(&pixmap, QPoint(), QRegion(), QWidget::RenderFlags());
    m_drawing = nullptr;
    picture.pixmap = pixmap;
    picture.title = box.title();
    picture.current = true;
}

}  // namespace rv

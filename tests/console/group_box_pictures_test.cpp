#include "console/group_box_pictures.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A box painted from its picture against the same box painted by the style,
// after each change that must redraw the picture.
class GroupBoxPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (QGroupBox* box : {&watched, &plain}) {
            box->setTitle(QStringLiteral("数据及参数查询"));
            box->resize(240, 120);
            box->show();
        }
        pictures.watch(watched);
        settle();
    }

    // Paints, then lets the queued picture be drawn.
    void settle()
    {
        for (QGroupBox* box : {&watched, &plain})
            box->repaint();
        QTest::qWait(20);
    }

    QImage shown(QGroupBox& box) { return box.grab().toImage(); }

    // What a repaint below the title band shows, as under a label whose text
    // changed.
    QImage shownBelowTitle(QGroupBox& box)
    {
        QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        const QRect below = box.rect().adjusted(0, box.contentsRect().top(), 0, 0);
        box.render(&image, QPoint(), QRegion(below));
        return image;
    }

    QGroupBox watched;
    QGroupBox plain;
    rv::GroupBoxPictures pictures;
};

TEST_F(GroupBoxPicturesTest, PaintsWhatTheStyleDrawsAfterEachChange)
{
    const struct {
        const char* change;
        std::function<void(QGroupBox&)> apply;
    } rows[] = {
        {"nothing", [](QGroupBox&) {}},
        {"title", [](QGroupBox& box) { box.setTitle(QStringLiteral("串口设置")); }},
        {"size", [](QGroupBox& box) { box.resize(300, 90); }},
        {"font", [](QGroupBox& box) {
             QFont font = box.font();
             font.setPointSize(font.pointSize() + 3);
             box.setFont(font);
         }},
        {"palette", [](QGroupBox& box) {
             QPalette palette = box.palette();
             palette.setColor(QPalette::WindowText, Qt::red);
             palette.setColor(QPalette::Window, Qt::yellow);
             box.setPalette(palette);
         }},
        {"disabled", [](QGroupBox& box) { box.setEnabled(false); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        row.apply(watched);
        row.apply(plain);
        settle();
        // The first paint after a change is the style's; the picture drawn
        // after it serves the next ones.
        EXPECT_EQ(shownBelowTitle(watched), shownBelowTitle(plain));
        EXPECT_EQ(shown(watched), shown(plain));
    }
}

}  // namespace

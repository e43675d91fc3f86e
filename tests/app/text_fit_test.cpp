// Every text of the window drawn whole: the window as the tool shows it (the
// application's fonts and style), each control holding the longest text it
// shows, checked from the font metrics against the rectangle each control
// draws its text in.

#include "app/application_setup.h"
#include "console/main_window.h"
#include "fake_serial_link.h"
#include "framing/crc16.h"
#include "recording_message_boxes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rv::testing {
namespace {

// QLineEdit keeps two pixels free on either side of its text, and one more
// for the cursor behind the last character.
constexpr int kLineEditMargin = 2;
constexpr int kCursorWidth = 1;

QString describe(const QRectF& rect)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The rows a line of text covers with ink when its line box starts at top.
struct InkRows {
    qreal top;
    qreal bottom;
};

InkRows inkRows(const QFont& font, const QString& text, qreal lineTop)
{
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(text);
    const qreal baseline = lineTop + metrics.ascent();
    return {baseline + ink.top(), baseline + ink.bottom()};
}

// Why one line of text in font does not fit in area, or nothing when it
// does. needed is the width the control needs for it.
std::string cutLine(const QFont& font, const QString& text, qreal needed, const QRectF& area, qreal lineTop)
{
    std::string why;
    if (needed > area.width())
        why += QStringLiteral("needs %1 px of width, has %2 in %3; ")
                   .arg(needed).arg(area.width()).arg(describe(area)).toStdString();
    const InkRows rows = inkRows(font, text, lineTop);
    if (rows.top < area.top() || rows.bottom > area.bottom())
        why += QStringLiteral("ink rows %1 to %2 leave %3; ")
                   .arg(rows.top).arg(rows.bottom).arg(describe(area)).toStdString();
    return why;
}

qreal alignedLineTop(Qt::Alignment alignment, const QRectF& area, const QFont& font)
{
    const qreal height = QFontMetricsF(font).height();
    if (alignment & Qt::AlignVCenter)
        return area.top() + (area.height() - height) / 2;
    if (alignment & Qt::AlignBottom)
        return area.bottom() - height;
    return area.top();
}

std::string cutLabel(const QLabel& label)
{
    const QRectF area = label.contentsRect().marginsRemoved(QMargins(label.margin(), label.margin(),
                                                                     label.margin(), label.margin()));
    const qreal needed = QFontMetricsF(label.font()).horizontalAdvance(label.text());
    return cutLine(label.font(), label.text(), needed, area, alignedLineTop(label.alignment(), area, label.font()));
}

std::string cutButton(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.features = QStyleOptionButton::None;
    const QRectF area = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const qreal needed = QFontMetricsF(button.font()).horizontalAdvance(button.text());
    return cutLine(button.font(), button.text(), needed, area, alignedLineTop(Qt::AlignVCenter, area, button.font()));
}

// A line edit (a box, or the text part of a list) lays its text out in the
// style's contents rectangle less its text margins, centred vertically as
// QLineEdit does it, in whole pixels.
std::string cutLineEdit(const QLineEdit& edit)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.contentsRect();
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = edit.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                               .marginsRemoved(edit.textMargins());
    const QRectF area = contents.adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
    const QFontMetrics metrics(edit.font());
    const int lineHeight = std::max(metrics.boundingRect(edit.text()).height(), metrics.height());
    const int lineTop = contents.y() + (contents.height() - lineHeight + 1) / 2;
    const qreal needed = qRound(QFontMetricsF(edit.font()).horizontalAdvance(edit.text())) + kCursorWidth;
    return cutLine(edit.font(), edit.text(), needed, area, lineTop);
}

// A multi-line box wraps its text; every character that is not a blank must
// lie inside the viewport, on a line that lies inside it too.
std::string cutPlainText(const QPlainTextEdit& box)
{
    const QRect viewport = box.viewport()->rect();
    const QString text = box.toPlainText();
    QTextCursor cursor(box.document());
    for (int position = 0; position < text.size(); ++position) {
        if (text.at(position).isSpace())
            continue;
        cursor.setPosition(position);
        const QRect before = box.cursorRect(cursor);
        cursor.setPosition(position + 1);
        const QRect after = box.cursorRect(cursor);
        if (!viewport.contains(before.topLeft()) || !viewport.contains(before.bottomLeft())
            || after.left() > viewport.right() + 1 || after.top() != before.top())
            return QStringLiteral("character %1 ('%2') is drawn from %3 to x %4, outside the viewport %5")
                .arg(position).arg(text.at(position)).arg(describe(before)).arg(after.left())
                .arg(describe(viewport)).toStdString();
    }
    const InkRows rows = inkRows(box.font(), text.trimmed(), 0);
    if (rows.bottom - rows.top > QFontMetricsF(box.font()).height())
        return "glyphs are taller than their line";
    return {};
}

// The drop-down shows every entry unelided when the view is as wide as the
// entry's own size hint.
std::string cutDropDown(QComboBox& list)
{
    list.showPopup();
    std::string why;
    QAbstractItemView* view = list.view();
    for (int row = 0; row < list.count(); ++row) {
        const int needed = view->sizeHintForIndex(view->model()->index(row, list.modelColumn())).width();
        if (needed > view->viewport()->width())
            why += QStringLiteral("entry %1 needs %2 px, the drop-down shows %3; ")
                       .arg(list.itemText(row)).arg(needed).arg(view->viewport()->width()).toStdString();
    }
    list.hidePopup();
    return why;
}

QString nameOf(const QWidget* widget)
{
    if (qobject_cast<const QComboBox*>(widget->parentWidget()) != nullptr)
        return widget->parentWidget()->objectName();
    return widget->objectName();
}

class TextFitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        ASSERT_NE(app, nullptr);
        setUpApplication(*app);
    }

    template <typename Control>
    Control* control(const char* name)
    {
        auto* found = window.findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // A full read: the nine-byte request and a 21-byte reply whose words
    // give each value box its longest text.
    void showAFullRead()
    {
        control<QPushButton>("comDoOnce")->click();
        std::vector<std::uint8_t> reply = {0x01, 0x03, 0x10,
                                           0x4E, 0x21,   // moisture -455.35
                                           0xFF, 0xFE,   // voltage (hidden)
                                           0xFF, 0xFE,   // scaling 6.5534
                                           0x80, 0x01,   // offset -327.67
                                           0xFF, 0xFE,   // display maximum 655.34
                                           0xFF, 0xFE,   // display minimum 655.34
                                           0xFF, 0xFE, 0xFF, 0xFE};
        const std::uint16_t crc = Crc16Value(reply);
        reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        reply.push_back(static_cast<std::uint8_t>(crc >> 8));
        link.deliver(reply);
    }

    std::string everyCutText()
    {
        std::string cuts;
        const auto note = [&cuts](const QWidget* widget, const std::string& why) {
            if (!why.empty())
                cuts += nameOf(widget).toStdString() + ": " + why + "\n";
        };
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty())
                note(label, cutLabel(*label));
        }
        for (const QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->isVisible())
                note(button, cutButton(*button));
        }
        for (const QLineEdit* edit : window.findChildren<QLineEdit*>()) {
            if (edit->isVisible())
                note(edit, cutLineEdit(*edit));
        }
        for (const QPlainTextEdit* box : window.findChildren<QPlainTextEdit*>())
            note(box, cutPlainText(*box));
        return cuts;
    }

    FakeSerialLink link;
    RecordingMessageBoxes boxes;
    FrmMain window{link, boxes};
};

TEST_F(TextFitTest, AFullReadAndTheLongestBoxTextsAreDrawnWhole)
{
    window.startUp();
    window.show();
    showAFullRead();
    ASSERT_EQ(control<QPlainTextEdit>("txtCommand")->toPlainText().size(), 27);
    ASSERT_EQ(control<QPlainTextEdit>("txtState")->toPlainText().size(), 63);
    ASSERT_EQ(control<QLineEdit>("txtValue_0")->text(), QStringLiteral("-455.35"));
    ASSERT_EQ(control<QLineEdit>("txtValue_3")->text(), QStringLiteral("-327.67"));

    // What the operator types or a reply puts into the other boxes, at its
    // longest: a "设置" echo's station 250, the longest interval, counters
    // after a long poll.
    for (const char* name : {"txtStationID", "txtSetID_0", "txtSetID_1"})
        control<QLineEdit>(name)->setText(QStringLiteral("250"));
    for (const char* name : {"txtFunID", "txtStartID", "txtDataLength"})
        control<QLineEdit>(name)->setText(QStringLiteral("255"));
    control<QLineEdit>("txtTimerSet")->setText(QStringLiteral("60000"));
    control<QLabel>("lblCounter")->setText(QStringLiteral("65536"));
    control<QLabel>("lblErrCounter")->setText(QStringLiteral("9999999"));
    control<QLineEdit>("txtValue_2")->setText(QStringLiteral("-10.00"));
    QApplication::processEvents();

    EXPECT_EQ(everyCutText(), "");
}

TEST_F(TextFitTest, EveryEntryOfEveryListFitsItsBox)
{
    window.startUp();
    window.show();
    for (const char* name : {"Combo1", "Combo2", "Combo3", "Combo4", "Combo5"}) {
        auto* list = control<QComboBox>(name);
        for (int entry = 0; entry < list->count(); ++entry) {
            list->setCurrentIndex(entry);
            list->lineEdit()->setCursorPosition(0);
            EXPECT_EQ(cutLineEdit(*list->lineEdit()), "") << name << " showing " << list->currentText().toStdString();
        }
    }
}

TEST_F(TextFitTest, TheDropDownsShowEveryEntryUnelided)
{
    window.startUp();
    window.show();
    for (const char* name : {"Combo1", "Combo2", "Combo3", "Combo4", "Combo5"})
        EXPECT_EQ(cutDropDown(*control<QComboBox>(name)), "") << name;
}

}  // namespace
}  // namespace rv::testing

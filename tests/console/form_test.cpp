/*
 * Checks the main window's form against tables of expected values: texts, hidden rows, list
 * entries, colours, alignment, positions and keyboard order. A control is fetched by its name
 * through the fixture, and that name is streamed into most failure messages, so a mismatch in a
 * table can be traced to its row. Tests of the form as designed leave out startUp(), because
 * start-up changes the form. The tests of hidden rows and of Tab order run startUp() first and
 * then show the window, since both depend on the state the operator meets.
 */
#include "window_fixture.h"

#include "console/console_texts.h"
#include "console/qstring_conversion.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <set>

namespace rv::testing {
namespace {

using FormTest = WindowTest;

// The text a control shows: a caption, a frame's title, a box's text.
QString shownText(const QWidget* widget)
{
    // qobject_cast gives null for a widget of another class, and for a null widget, so each test
    // falls through to the next. None of these classes derives from another, so their order does
    // not matter.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QPushButton*>(widget))
        return button->text();
    if (const auto* frame = qobject_cast<const QGroupBox*>(widget))
        return frame->title();
    if (const auto* box = qobject_cast<const QLineEdit*>(widget))
        return box->text();
    if (const auto* box = qobject_cast<const QPlainTextEdit*>(widget))
        return box->toPlainText();
    // For an editable list this is the text in its edit line, which need not be one of the
    // entries.
    if (const auto* list = qobject_cast<const QComboBox*>(widget))
        return list->currentText();
    // A visible marker instead of an empty string: some controls are expected to show "", and an
    // unsupported widget must not pass as one of them.
    return QStringLiteral("<no text>");
}

// One expected caption. Plain character pointers let the table be constexpr; the UTF-8 text
// becomes a QString only when it is compared.
struct ShownText {
    const char* name;
    const char* text;
};

// The form as designed, before start-up changes the station box.
constexpr ShownText kTexts[] = {
    {"Frame5", "串口设置"},
    {"Label3", "串口号"},
    {"Combo1", "COM4"},
    {"Label5_2", "波特率"},
    {"Combo2", "9600"},
    {"Label5_0", "校验位"},
    {"Combo3", "无校验"},
    {"Label5_1", "数据位"},
    {"Combo4", "8"},
    {"Label5_3", "停止位"},
    {"Combo5", "1"},
    {"cmdCom", "打开串口"},
    {"Label7", "串口发送数据"},
    {"txtCommand", ""},
    {"Label1_0", "串口接收数据"},
    {"txtState", ""},
    {"Label1_1", "成功接收/循环 计数"},
    {"lblErrCounter", "0"},
    {"lblCounter", "0"},
    {"Label1_2", "适用产品型号"},
    {"Label1_4", "RV7316E"},
    {"Frame10", "MODBUS设置"},
    {"Label8_0", "设备地址"},
    {"txtStationID", "2"},
    {"Label8_3", "功 能 码"},
    {"txtFunID", "3"},
    {"Label8_1", "超始地址"},
    {"txtStartID", "0"},
    {"Label8_2", "数据长度"},
    {"txtDataLength", "8"},
    {"Frame12", "设备地址修改操作"},
    {"Label2_7", "将地址       改为"},
    {"txtSetID_0", "1"},
    {"txtSetID_1", "1"},
    {"cmdChangeID", "执行"},
    {"cmdReadAdd", "读地址"},
    {"Label2_13", "地址值范围为：1-250"},
    {"Frame3", "数据及参数查询"},
    {"lblDanWei_2", "水分含量"},
    {"lblDanWei_0", "%"},
    {"lblDanWei_1", "实际电压值"},
    {"Label2_5", "值范围为：0-3.3V"},
    {"lblDanWei_5", "量程缩放系数"},
    {"Label2_1", "值范围0.20-6.0"},
    {"lblDanWei_7", "偏移校准值"},
    {"Label2_3", "值范围为：-10.00到10.00"},
    {"lblDanWei_6", "显示最大值"},
    {"Label2_4", "值范围20-100"},
    {"lblDanWei_12", "显示最小值"},
    {"Label2_2", "值范围为：0-20"},
    {"lblDanWei_9", "DA输出最大值"},
    {"Label2_6", "值范围为：4000-4095"},
    {"lblDanWei_11", "DA输出最小值"},
    {"Label2_0", "值范围为：750-9000"},
    {"txtValue_0", "0"},
    {"txtValue_1", "0"},
    {"txtValue_2", "0"},
    {"txtValue_3", "0"},
    {"txtValue_4", "0"},
    {"txtValue_5", "0"},
    {"txtValue_6", "0"},
    {"txtValue_7", "0"},
    {"cmdSet_0", "设置"},
    {"cmdSet_1", "设置"},
    {"cmdSet_2", "设置"},
    {"cmdSet_3", "设置"},
    {"cmdSet_4", "设置"},
    {"cmdSet_5", "设置"},
    {"Label8_4", "定时时长(ms)"},
    {"txtTimerSet", "1000"},
    {"comDoOnce", "单次"},
    {"cmdOneM", "循环"},
    {"cmdStopOnce", "停止"},
};

// Runs without startUp(), so the station box must still hold the designed "2".
TEST_F(FormTest, EveryControlShowsItsText)
{
    for (const auto& [name, text] : kTexts)
        EXPECT_EQ(shownText(control<QWidget>(name)), QString::fromUtf8(text)) << name;
}

TEST_F(FormTest, OnlyTheVoltageAndDaRowsAreHidden)
{
    // The parts of three whole rows: caption, value box and range label, plus the set button for
    // the two DA rows. No set button is listed for the voltage row.
    const std::set<QString> hidden = {
        "lblDanWei_1"_q, "txtValue_1"_q, "Label2_5"_q,
        "lblDanWei_9"_q, "txtValue_6"_q, "cmdSet_4"_q, "Label2_6"_q,
        "lblDanWei_11"_q, "txtValue_7"_q, "cmdSet_5"_q, "Label2_0"_q,
    };
    window.startUp();
    // Qt marks a child as hidden until its parent is first shown, so without this call isHidden()
    // would be true for ordinary controls as well.
    window.show();

    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        // Unnamed widgets and those with Qt's own "qt_" prefix are internal parts, such as the
        // containers of a text box's scroll bars, which Qt hides and shows by itself.
        if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_"_q))
            continue;
        // Compares in both directions: a listed widget must be hidden and an unlisted one must not
        // be. isHidden() looks at the widget's own state, not at whether something covers it.
        EXPECT_EQ(widget->isHidden(), hidden.contains(widget->objectName()))
            << widget->objectName().toStdString();
    }
}

TEST_F(FormTest, ListsHoldTheirEntriesInOrderAndAcceptTyping)
{
    QStringList ports;
    // Both ends are included, so the list runs from COM1 to COM25.
    for (int port = 1; port <= 25; ++port)
        ports << QStringLiteral("COM%1").arg(port);
    const std::pair<const char*, QStringList> lists[] = {
        {"Combo1", ports},
        {"Combo2", {"9600"_q, "19200"_q}},
        {"Combo3", {"无校验"_q}},
        {"Combo4", {"8"_q}},
        {"Combo5", {"1"_q}},
    };
    for (const auto& [name, entries] : lists) {
        const auto* list = control<QComboBox>(name);
        QStringList shown;
        for (int entry = 0; entry < list->count(); ++entry)
            shown << list->itemText(entry);
        // Comparing whole lists catches a missing, extra or misplaced entry at once.
        EXPECT_EQ(shown, entries) << name;
        EXPECT_TRUE(list->isEditable()) << name;
        // With NoInsert a typed value stays in the edit line and is not added to the entries, so
        // the list keeps its fixed contents.
        EXPECT_EQ(list->insertPolicy(), QComboBox::NoInsert) << name;
    }
}

TEST_F(FormTest, RedLabelsAreRedAndNoOtherLabelIs)
{
    // The range label of every parameter row is red, hidden rows included.
    const std::set<QString> red = {
        "Label1_2"_q, "Label2_13"_q, "lblDanWei_0"_q,
        "Label2_0"_q, "Label2_1"_q, "Label2_2"_q, "Label2_3"_q, "Label2_4"_q, "Label2_5"_q, "Label2_6"_q,
    };
    window.show();

    for (QLabel* label : window.findChildren<QLabel*>()) {
        // A label that carries a picture has no text, so its text colour would mean nothing; the
        // status images drop out here.
        if (label->objectName().isEmpty() || label->text().isEmpty())
            continue;
        // Reads the colour from the palette, so a red set through rich text in the caption would
        // not count.
        const bool isRed = label->palette().color(QPalette::WindowText) == QColor(Qt::red);
        EXPECT_EQ(isRed, red.contains(label->objectName())) << label->objectName().toStdString();
    }
}

TEST_F(FormTest, ValueBoxesModbusBoxesAndCountersAreCentred)
{
    // The value boxes 1, 6 and 7 are left out; they belong to the hidden rows.
    for (const char* name : {"txtStationID", "txtFunID", "txtStartID", "txtDataLength", "txtValue_0",
                             "txtValue_2", "txtValue_3", "txtValue_4", "txtValue_5"})
        EXPECT_TRUE(control<QLineEdit>(name)->alignment() & Qt::AlignHCenter) << name;
    for (const char* name : {"lblCounter", "lblErrCounter"})
        EXPECT_TRUE(control<QLabel>(name)->alignment() & Qt::AlignHCenter) << name;
    // The counterpart of the checks above: these boxes must not have the centring flag, so
    // centring every line edit would fail here.
    for (const char* name : {"txtSetID_0", "txtSetID_1", "txtTimerSet"})
        EXPECT_FALSE(control<QLineEdit>(name)->alignment() & Qt::AlignHCenter) << name;
}

struct Placement {
    const char* name;
    // The same unit for all four, converted to pixels only in the test. A control inside a frame
    // is measured from that frame's corner, not from the window's.
    int left, top, width, height;  // twips, in the containing frame
};

// A sample of the form's layout in twips; 15 twips make one logical pixel.
constexpr Placement kPlacements[] = {
    {"Frame5", 120, 120, 2415, 6615},
    {"Frame10", 2640, 120, 6615, 735},
    {"Frame12", 2640, 960, 6615, 1095},
    {"Frame3", 2640, 2280, 6615, 4455},
    {"Combo1", 1080, 240, 855, 300},
    {"Picture2", 120, 2160, 900, 255},
    {"imgConnected", 360, 0, 240, 240},
    {"imgNotConnected", 360, 0, 225, 240},
    {"cmdCom", 1080, 2160, 975, 375},
    {"txtState", 120, 3840, 2175, 735},
    {"lblCounter", 1320, 5040, 975, 255},
    {"txtDataLength", 5040, 360, 495, 270},
    {"txtSetID_1", 1920, 360, 555, 270},
    {"cmdReadAdd", 4560, 360, 1215, 375},
    {"txtValue_5", 1440, 2160, 1000, 270},
    {"cmdSet_3", 2520, 2160, 615, 275},
    {"Label2_3", 4320, 1440, 2175, 255},
    {"cmdStopOnce", 5160, 3720, 855, 375},
};

TEST_F(FormTest, ControlsSitWhereTheFormPlacesThem)
{
    // Adding 7 before the integer division rounds to the nearest pixel: 1000 twips give 1007 / 15
    // = 67, where plain division would give 66, and 275 twips give 282 / 15 = 18.
    const auto pixels = [](int twips) { return (twips + 7) / 15; };
    for (const auto& [name, left, top, width, height] : kPlacements)
        EXPECT_EQ(control<QWidget>(name)->geometry(),
                  QRect(pixels(left), pixels(top), pixels(width), pixels(height)))
            << name;
}

TEST_F(FormTest, TheWindowIsFixedTitledGreyAndCentred)
{
    window.show();

    EXPECT_EQ(window.objectName(), "frmMain"_q);
    EXPECT_EQ(window.windowTitle(), toQString(texts::kWindowTitle));
    EXPECT_EQ(window.size(), QSize(623, 454));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_FALSE(window.windowIcon().isNull());
    // Centred before the window manager adds its frame: within the frame's
    // width of the screen's centre.
    const QPoint offCentre = window.frameGeometry().center() - window.screen()->availableGeometry().center();
    // The Manhattan length adds both offsets: 2 pixels across and 2 down pass, 3 across and 2 down
    // do not.
    EXPECT_LE(offCentre.manhattanLength(), 4) << offCentre.x() << ',' << offCentre.y();
}

TEST_F(FormTest, StatusImagesShareOnePlaceAndOneTooltip)
{
    for (const char* name : {"imgConnected", "ImgYellow", "imgNotConnected"}) {
        const auto* image = control<QLabel>(name);
        EXPECT_EQ(image->parentWidget()->objectName(), "Picture2"_q) << name;
        // The 360 twips of the placement table, 360 / 15 = 24. As all three images start at the
        // same point, the one on top covers the others.
        EXPECT_EQ(image->pos(), QPoint(24, 0)) << name;
        // Scaling fits the 16 by 16 picture into its label; the one for imgNotConnected is only
        // 225 / 15 = 15 pixels wide.
        EXPECT_TRUE(image->hasScaledContents()) << name;
        EXPECT_EQ(image->pixmap().size(), QSize(16, 16)) << name;
        EXPECT_EQ(image->toolTip(), toQString(texts::kStatusTooltip)) << name;
    }
}

// The control that holds the keyboard focus; an editable list's own line
// edit counts as the list.
QString focusedControl()
{
    // Null while no window of the application has the focus; the marker then shows up in the
    // comparison instead of a crash.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr)
        return "<none>"_q;
    // The cast also accepts a null parent, so a focused top-level window falls through to its own
    // name.
    if (qobject_cast<QComboBox*>(focus->parentWidget()) != nullptr)
        return focus->parentWidget()->objectName();
    return focus->objectName();
}

TEST_F(FormTest, TabWalksTheControlsInTheOperatorsOrderStartingAtTheFunctionCode)
{
    // The first name is repeated at the end to prove that the walk closes into a ring: 31 entries,
    // 30 key presses. Hidden boxes and buttons are absent because Tab passes over hidden widgets.
    const QStringList order = {
        "txtFunID"_q, "txtDataLength"_q, "txtStartID"_q, "txtStationID"_q, "cmdReadAdd"_q,
        "txtSetID_0"_q, "txtSetID_1"_q, "cmdChangeID"_q, "Combo5"_q, "Combo4"_q,
        "Combo3"_q, "txtState"_q, "txtCommand"_q, "Picture2"_q, "Combo2"_q,
        "cmdCom"_q, "Combo1"_q, "cmdSet_3"_q, "cmdSet_2"_q, "cmdSet_0"_q,
        "txtValue_5"_q, "txtValue_4"_q, "txtValue_3"_q, "txtValue_2"_q, "txtValue_0"_q,
        "txtTimerSet"_q, "comDoOnce"_q, "cmdOneM"_q, "cmdStopOnce"_q, "cmdSet_1"_q,
        "txtFunID"_q,
    };
    window.startUp();
    window.show();
    window.activateWindow();
    // Must stop the test on failure: without an active window focusWidget() can be null, and the
    // key clicks below need a widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));

    QStringList visited = {focusedControl()};
    for (qsizetype step = 1; step < order.size(); ++step) {
        // The key goes to whichever widget has the focus now, so each step depends on the last. An
        // editable QPlainTextEdit takes Tab as text unless told otherwise, and such a box would
        // hold up the walk here.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusedControl();
    }
    EXPECT_EQ(visited, order);
}

}  // namespace
}  // namespace rv::testing

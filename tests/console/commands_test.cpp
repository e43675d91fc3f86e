/*
 * Operates the main window through its widgets, found by object name, against a fake serial link
 * and message boxes that are recorded instead of shown. A click makes the window reset the link,
 * arm its receive threshold and send. The test then delivers reply bytes, and the window is
 * notified once enough have come in, or early for an exception reply to the pending request.
 * Results are read from the text boxes, the status image in front, the event counter and the
 * link's log of operations. The order matters: a reply counts only after the command it answers,
 * and logs or boxes must be cleared before a step that is compared exactly.
 */
#include "window_fixture.h"

#include "console/console_texts.h"
#include "console/qstring_conversion.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <span>

namespace rv::testing {
namespace {

using Ops = std::vector<std::string>;
using Box = RecordingMessageBoxes::Box;

// After start-up COM1 is open and nothing has been sent.
class CommandTest : public WindowTest {
protected:
    void SetUp() override
    {
        window.startUp();
        // Drops what start-up did to the link, so tests can compare the whole log with what one
        // click caused.
        link.clearOperations();
    }

    void click(const char* button) { control<QPushButton>(button)->click(); }
    // setText does not mark the box as edited by the user, so text set this way does not count as
    // typed by the operator. Tests that depend on that use typeWithFocus.
    void type(const char* box, const QString& text) { control<QLineEdit>(box)->setText(text); }
    QString text(const char* box) { return control<QLineEdit>(box)->text(); }
    QString plain(const char* box) { return control<QPlainTextEdit>(box)->toPlainText(); }
    QString label(const char* name) { return control<QLabel>(name)->text(); }

    static Box info(std::string_view text) { return {QString(), toQString(text)}; }

    // What the operator does: the window active, the box focused, its text
    // replaced by keystrokes.
    void typeWithFocus(QLineEdit* box, const char* keys)
    {
        // A widget gets keyboard focus only in an active window, so showing and activating come
        // first. The ASSERTs here leave just this helper; callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 2000));
        // With everything selected the first key replaces the old text instead of adding to it.
        box->selectAll();
        QTest::keyClicks(box, keys);
    }
};

// Reply of station 1 to a read of eight words: 3 leading bytes, 0x10 = 16 data bytes and 2 CRC
// bytes, 21 in all, just the threshold that read arms. The first word is 0x0D80 = 3456, shown as
// 34.56; the fourth is 0xFF85 = -123, shown as -1.23.
constexpr std::uint8_t kFullRead[] = {0x01, 0x03, 0x10, 0x0D, 0x80, 0x00, 0x64, 0x3A, 0x98, 0xFF, 0x85,
                                      0x27, 0x10, 0x00, 0x00, 0x0F, 0xA0, 0x02, 0xEE, 0x1B, 0xF2};

TEST_F(CommandTest, SingleReadResetsArmsSendsThenShows)
{
    control<QPlainTextEdit>("txtState")->setPlainText("old reply"_q);

    click("comDoOnce");

    // The input buffer is emptied so that old bytes are not taken for the reply, and the threshold
    // is 0 during the reset, which turns receive events off. It is armed before Output, so a reply
    // that comes at once is still notified.
    const Ops expected = {"InBufferCount=0", "InputLen=0", "InputMode=1", "RThreshold=0",
                          "RThreshold=21", "Output=01 03 00 00 00 08 44 0C 00 "};
    EXPECT_EQ(operations(), expected);
    EXPECT_EQ(plain("txtCommand"), "01 03 00 00 00 08 44 0C 00 "_q);
    EXPECT_EQ(plain("txtState"), QString());
    EXPECT_EQ(window.variables().PendingCmd, 1);
    EXPECT_EQ(window.variables().TxHex, "01 03 00 00 00 08 44 0C 00 ");
    // The two CRC bytes in the order they are sent, HiByte first.
    EXPECT_EQ(window.variables().HiByte, 0x44);
    EXPECT_EQ(window.variables().LoByte, 0x0C);
    // Yellow means sent and not yet answered: it stays until a reply is decoded.
    EXPECT_EQ(window.frontStatusImage(), "ImgYellow"_q);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(CommandTest, ReplyFillsTheValueBoxesAndShowsGreen)
{
    click("comDoOnce");
    // All 21 bytes arrive at once and reach the threshold, so the window is notified a single
    // time.
    link.deliver(kFullRead);

    const char* boxNames[] = {"txtValue_0", "txtValue_1", "txtValue_2", "txtValue_3",
                              "txtValue_4", "txtValue_5", "txtValue_6", "txtValue_7"};
    const QString values[] = {"34.56"_q, "100"_q, "1.5000"_q, "-1.23"_q, "100.00"_q, "0.00"_q, "4000"_q, "750"_q};
    for (std::size_t i = 0; i < std::size(boxNames); ++i)
        EXPECT_EQ(text(boxNames[i]), values[i]) << boxNames[i];
    // Received bytes are shown with a blank before each, while a request's text has the blank
    // after each.
    EXPECT_EQ(plain("txtState"), " 01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2"_q);
    EXPECT_EQ(window.frontStatusImage(), "imgConnected"_q);
    // Counts link events, not faults: this good reply counts too.
    EXPECT_EQ(label("lblErrCounter"), "1"_q);
    // The window must take the whole reply out of the buffer, or the rest would be mixed into the
    // next one.
    EXPECT_EQ(link.buffered(), 0u);
}

// A sensor that refuses a request answers with five bytes, shorter than the
// threshold armed: they are notified once as soon as they are in, shown and
// the exception named, and nothing else changes.
TEST_F(CommandTest, ExceptionReplyIsShownAndNamed)
{
    // An exception reply carries the request's function with the top bit set: 0x83 for a read,
    // 0x86 for a write. The rows also cover a stray byte in front, a code without a name, and an
    // address read sent to 0xFA but answered by station 1.
    const struct {
        const char* name;
        const char* button;
        std::vector<std::uint8_t> reply;
        const char* shown;
        const char* named;
        // The image the command put in front stays there.
        QString image;
        int threshold;
    } rows[] = {
        {"read refused", "comDoOnce", {0x01, 0x83, 0x04, 0x40, 0xF3}, " 01 83 04 40 F3",
         "传感器返回异常应答：异常码 04（从站设备故障）", "ImgYellow"_q, 21},
        {"read refused behind a stray byte", "comDoOnce", {0x00, 0x01, 0x83, 0x0B, 0x00, 0xF7},
         " 00 01 83 0B 00 F7", "传感器返回异常应答：异常码 0B（网关目标设备响应失败）", "ImgYellow"_q, 21},
        {"code Modbus does not name", "comDoOnce", {0x01, 0x83, 0x7F, 0x00, 0xD0}, " 01 83 7F 00 D0",
         "传感器返回异常应答：异常码 7F", "ImgYellow"_q, 21},
        {"setting write refused", "cmdSet_0", {0xFA, 0x86, 0x02, 0xB2, 0x50}, " FA 86 02 B2 50",
         "传感器返回异常应答：异常码 02（非法数据地址）", "imgConnected"_q, 8},
        {"address read refused by any station", "cmdReadAdd", {0x01, 0x83, 0x02, 0xC0, 0xF1}, " 01 83 02 C0 F1",
         "传感器返回异常应答：异常码 02（非法数据地址）", "imgConnected"_q, 7},
    };
    // cmdSet_0 takes its value from txtValue_2; without a valid number there the click would send
    // nothing and no exception would be awaited.
    type("txtValue_2", "1.5"_q);
    const QString address = text("txtSetID_0");
    for (const auto& row : rows) {
        boxes.clear();
        click(row.button);
        // Taken after the click because one window serves all rows and its counter keeps running.
        const int notified = label("lblErrCounter").toInt();
        link.deliver(row.reply);
        EXPECT_EQ(label("lblErrCounter").toInt(), notified + 1) << row.name;
        EXPECT_EQ(plain("txtState"), QString::fromUtf8(row.shown)) << row.name;
        EXPECT_EQ(boxes.boxes(), std::vector<Box>{info(row.named)}) << row.name;
        EXPECT_EQ(window.frontStatusImage(), row.image) << row.name;
        // The box still holds its starting text, so the exception was not decoded as a reading.
        EXPECT_EQ(text("txtValue_0"), "0"_q) << row.name;
        EXPECT_EQ(text("txtSetID_0"), address) << row.name;
        // The threshold is again what the command armed: 21 for eight words, 8 for a write's echo,
        // 7 for one word.
        EXPECT_EQ(link.RThreshold(), row.threshold) << "not re-armed after an exception: " << row.name;
    }
}

// Five bytes that are no exception reply to the read sent wait for the
// threshold like any other bytes.
TEST_F(CommandTest, OnlyTheAwaitedExceptionIsLetThroughEarly)
{
    // Each of the first three rows breaks one condition: station, CRC, or function. The last is an
    // ordinary reply cut short, which must wait for its remaining 16 bytes.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } rows[] = {
        {"another station's", {0x02, 0x83, 0x04, 0xB0, 0xF3}},
        {"CRC off by one bit", {0x01, 0x83, 0x04, 0x40, 0xF2}},
        {"another function's", {0x01, 0x86, 0x03, 0x02, 0x61}},
        {"a read reply's first bytes", {0x01, 0x03, 0x10, 0x0D, 0x80}},
    };
    for (const auto& row : rows) {
        click("comDoOnce");
        const QString notified = label("lblErrCounter");
        link.deliver(row.bytes);
        EXPECT_EQ(label("lblErrCounter"), notified) << row.name;
        // The bytes stay in the buffer, unread. The next row's click empties it, so rows do not
        // add up.
        EXPECT_EQ(link.buffered(), row.bytes.size()) << row.name;
        EXPECT_TRUE(boxes.boxes().empty()) << row.name;
    }
}

// A reply that comes after the window has gone reaches no window (under the
// asan preset a call into the freed window fails the test).
TEST(WindowLifetime, ALinkThatOutlivesTheWindowCallsNothing)
{
    // Built without the fixture because the window has to be destroyed while the link and the
    // boxes it was given are still alive.
    FakeSerialLink link;
    RecordingMessageBoxes boxes;
    auto window = std::make_unique<FrmMain>(link, boxes);
    window->startUp();
    // Arms the threshold at 21. Without this the delivery below would raise no event and the test
    // would prove nothing.
    window->findChild<QPushButton*>(QStringLiteral("comDoOnce"))->click();
    window.reset();

    link.deliver(kFullRead);
    // Still full: nobody was left to read the bytes.
    EXPECT_EQ(link.buffered(), std::size(kFullRead));
}

TEST_F(CommandTest, CorruptReplyIsShownButNotDecoded)
{
    click("comDoOnce");
    std::vector<std::uint8_t> corrupt(std::begin(kFullRead), std::end(kFullRead));
    // Turns 0x0D into 0x1D. The length is still 21, so the threshold is reached and the bytes are
    // shown, but the CRC no longer matches.
    corrupt[3] ^= 0x10;
    link.deliver(corrupt);

    EXPECT_EQ(text("txtValue_0"), "0"_q);
    // Twelve characters are the first four bytes, three characters each.
    EXPECT_EQ(plain("txtState").left(12), " 01 03 10 1D"_q);
    EXPECT_EQ(window.frontStatusImage(), "ImgYellow"_q);
    EXPECT_EQ(label("lblErrCounter"), "1"_q);
}

TEST_F(CommandTest, OtherEventsOnlyCount)
{
    click("comDoOnce");
    // Neither event means received data, so each raises the counter and leaves the reply box and
    // the image alone.
    link.raise(kCommEventFrame);
    link.raise(kCommEventBreak);

    EXPECT_EQ(label("lblErrCounter"), "2"_q);
    EXPECT_EQ(plain("txtState"), QString());
    EXPECT_EQ(window.frontStatusImage(), "ImgYellow"_q);
}

TEST_F(CommandTest, SingleReadWithThePortClosedSaysSoAndStopsPolling)
{
    click("cmdCom");  // shows the open port as connected
    click("cmdCom");  // closes it
    link.clearOperations();

    click("comDoOnce");

    EXPECT_EQ(boxes.boxes(), std::vector<Box>{info(texts::kPortNotOpen)});
    EXPECT_EQ(window.frontStatusImage(), "imgNotConnected"_q);
    EXPECT_FALSE(window.variables().PortReady);
    EXPECT_TRUE(link.sent().empty());
    // The read gives up before touching the link, unlike cmdReadAdd on a closed port, which still
    // resets it and arms the threshold.
    EXPECT_EQ(operations(), Ops{});

    // Reopening with the button lets polling read again.
    click("cmdCom");
    EXPECT_TRUE(link.PortOpen());
    EXPECT_TRUE(window.variables().PortReady);
}

struct RefusedRead {
    const char* station;
    const char* function;
    const char* start;
    const char* length;
    std::string_view message;
};

TEST_F(CommandTest, RefusedReadSendsAndClearsNothing)
{
    const RefusedRead rows[] = {
        {"x", "3", "0", "8", texts::kStationFormat},  {"1", "x", "0", "8", texts::kFunctionFormat},
        {"1", "3", "0", "x", texts::kLengthFormat},   {"1", "3", "x", "8", texts::kStartFormat},
        {"1", "3", "0", "9", texts::kLengthRange},    {"300", "3", "0", "8", texts::kStationFormat},
        {"1", "3", "0", "-1", texts::kLengthRange},
    };
    for (const RefusedRead& row : rows) {
        type("txtStationID", QString::fromUtf8(row.station));
        type("txtFunID", QString::fromUtf8(row.function));
        type("txtStartID", QString::fromUtf8(row.start));
        type("txtDataLength", QString::fromUtf8(row.length));
        // A marker: a read that goes ahead clears this box, a refused one must leave it.
        control<QPlainTextEdit>("txtState")->setPlainText("kept"_q);
        boxes.clear();

        click("comDoOnce");

        EXPECT_EQ(boxes.boxes(), std::vector<Box>{info(row.message)}) << row.station << row.length;
        EXPECT_EQ(plain("txtState"), "kept"_q);
        // The log is not cleared between rows, so one stray operation in an earlier row would
        // still show here.
        EXPECT_EQ(operations(), Ops{});
        EXPECT_EQ(window.variables().TxHex, "");
    }
}

TEST_F(CommandTest, SettingWriteGoesToTheUniversalStation)
{
    type("txtValue_3", "-1.23"_q);

    click("cmdSet_1");

    // -1.23 x 100 = -123 = 0xFF85, written to register 0x0A02 of station 0xFA. The threshold of 8
    // is the length of the echo that answers a write.
    const Ops expected = {"InBufferCount=0", "InputLen=0", "InputMode=1", "RThreshold=0",
                          "RThreshold=8", "Output=FA 06 0A 02 FF 85 BE 0A "};
    EXPECT_EQ(operations(), expected);
    EXPECT_EQ(plain("txtCommand"), "FA 06 0A 02 FF 85 BE 0A "_q);
    EXPECT_EQ(window.variables().PendingCmd, 6);
    EXPECT_EQ(window.frontStatusImage(), "imgConnected"_q);

    // The echo repeats the request. Its station byte, 0xFA = 250, is what ends up in both address
    // boxes.
    link.deliver({0xFA, 0x06, 0x0A, 0x02, 0xFF, 0x85, 0xBE, 0x0A});
    EXPECT_EQ(text("txtSetID_0"), "250"_q);
    EXPECT_EQ(text("txtStationID"), "250"_q);
}

TEST_F(CommandTest, RefusedSettingSendsNothing)
{
    type("txtValue_2", "7"_q);  // 70000 after scaling
    click("cmdSet_0");
    // cmdSet_2 reads txtValue_4, as cmdSet_0 reads txtValue_2: the box number is the button's plus
    // 2.
    type("txtValue_4", "abc"_q);
    click("cmdSet_2");

    EXPECT_EQ(boxes.boxes(), (std::vector<Box>{info(texts::kValueInvalid), info(texts::kValueInvalid)}));
    EXPECT_EQ(operations(), Ops{});
}

TEST_F(CommandTest, CommandsOnAClosedPortShowTheRequestAndSendNothing)
{
    // The first click shows the port that start-up opened as connected, the second closes it.
    click("cmdCom");
    click("cmdCom");
    link.clearOperations();
    control<QPlainTextEdit>("txtState")->setPlainText("old"_q);

    click("cmdReadAdd");

    // The same steps as on an open port, but without Output. The request is still shown and the
    // old reply cleared, and no message box appears.
    const Ops expected = {"InBufferCount=0", "InputLen=0", "InputMode=1", "RThreshold=0", "RThreshold=7"};
    EXPECT_EQ(operations(), expected);
    EXPECT_EQ(plain("txtCommand"), "FA 03 00 00 00 01 91 81 "_q);
    EXPECT_EQ(plain("txtState"), QString());
    EXPECT_EQ(window.frontStatusImage(), "imgNotConnected"_q);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(CommandTest, AddressReadShowsTheAnsweringStation)
{
    click("cmdReadAdd");
    EXPECT_EQ(link.sent().back(), (Bytes{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81}));

    // Seven bytes, the threshold for one word (5 + 2). The request went to 0xFA, so the answer's
    // station byte, 7, tells which sensor is there.
    link.deliver({0x07, 0x03, 0x02, 0x00, 0x07, 0x71, 0x86});
    EXPECT_EQ(text("txtSetID_0"), "7"_q);
    EXPECT_EQ(text("txtStationID"), "7"_q);
    EXPECT_EQ(window.frontStatusImage(), "imgConnected"_q);
}

TEST_F(CommandTest, AddressChangeEchoShowsTheNewAddress)
{
    type("txtSetID_0", "1"_q);
    type("txtSetID_1", "5"_q);

    click("cmdChangeID");

    EXPECT_EQ(link.sent().back(), (Bytes{0x01, 0x06, 0x0A, 0x08, 0x00, 0x05, 0xCB, 0xD3}));
    EXPECT_EQ(window.variables().PendingCmd, 5);
    // The echo still comes from the old station 1; the new address is its value word, 5. The boxes
    // must take that word and not the station byte.
    link.deliver({0x01, 0x06, 0x0A, 0x08, 0x00, 0x05, 0xCB, 0xD3});
    EXPECT_EQ(text("txtSetID_0"), "5"_q);
    EXPECT_EQ(text("txtStationID"), "5"_q);
}

// A refusal sends nothing; once both boxes hold numbers the request text of
// the command before is dropped, whichever address is out of range.
TEST_F(CommandTest, RefusedAddressChangeSendsNothing)
{
    const struct {
        const char* oldAddress;
        const char* newAddress;
        std::string_view message;
        bool bothNumbers;
    } rows[] = {
        {"x", "5", texts::kOldAddressFormat, false},
        {"1", "y", texts::kNewAddressFormat, false},
        {"1", "251", texts::kAddressRange, true},
        {"1", "0", texts::kAddressRange, true},
        {"300", "5", texts::kOldAddressFormat, true},
        {"0", "5", texts::kOldAddressFormat, true},
        {"-0", "5", texts::kOldAddressFormat, true},
        {"0.9", "5", texts::kOldAddressFormat, true},
        {"251", "5", texts::kOldAddressFormat, true},
    };
    for (const auto& row : rows) {
        // A valid read first, so that TxHex holds a request text and the check below can tell
        // whether the refusal dropped it. Its link operations are then cleared from the log.
        click("comDoOnce");
        link.clearOperations();
        type("txtSetID_0", QString::fromUtf8(row.oldAddress));
        type("txtSetID_1", QString::fromUtf8(row.newAddress));
        boxes.clear();
        click("cmdChangeID");
        EXPECT_EQ(boxes.boxes(), std::vector<Box>{info(row.message)}) << row.oldAddress << row.newAddress;
        EXPECT_EQ(operations(), Ops{}) << row.oldAddress << row.newAddress;
        EXPECT_EQ(window.variables().TxHex.empty(), row.bothNumbers) << row.oldAddress << row.newAddress;
    }
}

// The tail of a read reply still on the wire when "执行" or "读地址" is
// clicked during polling must not become the address.
TEST_F(CommandTest, AddressBoxesChangeOnlyOnTheAnsweringReply)
{
    // The last six bytes of kFullRead. They stay below both commands' thresholds of 8 and 7; the
    // two zero bytes delivered next bring the total to 8 and make the window look at them.
    constexpr std::uint8_t kReadTail[] = {0x0F, 0xA0, 0x02, 0xEE, 0x1B, 0xF2};
    const struct {
        const char* button;
        Bytes reply;
        QString address;
    } rows[] = {
        {"cmdChangeID", {0x01, 0x06, 0x0A, 0x08, 0x00, 0x01, 0xCA, 0x10}, "1"_q},
        {"cmdReadAdd", {0x01, 0x03, 0x02, 0x0D, 0x80, 0xBD, 0x74}, "1"_q},
    };
    for (const auto& row : rows) {
        type("txtSetID_0", "1"_q);
        type("txtSetID_1", "1"_q);
        type("txtStationID", "1"_q);
        click(row.button);
        // Taken after the click, which may change the image itself.
        const QString front = window.frontStatusImage();

        link.deliver(kReadTail);
        link.deliver({0x00, 0x00});
        EXPECT_EQ(text("txtSetID_0"), "1"_q) << row.button;
        EXPECT_EQ(text("txtStationID"), "1"_q) << row.button;
        EXPECT_EQ(window.frontStatusImage(), front) << row.button;
        // Re-armed for the rest of a reply that may still begin in what came.
        EXPECT_GE(link.RThreshold(), 1) << row.button;

        // A value the reply does not contain, so the check below proves the box was written and
        // did not just keep its 1.
        type("txtSetID_0", "9"_q);
        link.deliver(row.reply);
        EXPECT_EQ(text("txtSetID_0"), row.address) << row.button;
        EXPECT_EQ(text("txtStationID"), row.address) << row.button;
        EXPECT_EQ(window.frontStatusImage(), "imgConnected"_q) << row.button;
    }
}

TEST_F(CommandTest, ReadReplyBehindANoiseByteIsStillShown)
{
    click("comDoOnce");
    link.deliver({0x00});
    // The noise byte and these 20 make 21, which reaches the threshold. The frame begins at the
    // second byte and lacks its last one, so the window arms for the 1 byte still due instead of
    // giving up.
    link.deliver(std::span(kFullRead).first(20));
    EXPECT_EQ(text("txtValue_0"), "0"_q);
    EXPECT_EQ(link.RThreshold(), 1);

    link.deliver(std::span(kFullRead).last(1));
    EXPECT_EQ(text("txtValue_0"), "34.56"_q);
    EXPECT_EQ(window.frontStatusImage(), "imgConnected"_q);
    // The text covers both deliveries and the noise byte in front.
    EXPECT_EQ(plain("txtState"), " 00 01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2"_q);
}

TEST_F(CommandTest, ReadReplyThatAnswersAnotherReadIsOnlyShown)
{
    // Each reply has one thing that does not match the read: the station, the function, or a byte
    // count of 16 where one word makes 2.
    const struct {
        const char* fault;
        Bytes reply;
    } rows[] = {
        {"station 7", {0x07, 0x03, 0x02, 0x00, 0x07, 0x71, 0x86}},
        {"function 0x10", {0x01, 0x10, 0x02, 0x00, 0x07, 0xFD, 0x02}},
        {"eight words for one", Bytes(std::begin(kFullRead), std::end(kFullRead))},
    };
    // One word lowers the threshold to 7, so the seven-byte replies are long enough to be looked
    // at.
    type("txtDataLength", "1"_q);
    for (const auto& row : rows) {
        click("comDoOnce");
        link.deliver(row.reply);
        EXPECT_EQ(text("txtValue_0"), "0"_q) << row.fault;
        EXPECT_EQ(window.frontStatusImage(), "ImgYellow"_q) << row.fault;
        EXPECT_FALSE(plain("txtState").isEmpty()) << row.fault;
    }
}

// What the operator is typing into a value box is not overwritten by the
// next poll's reply; the other boxes go on being filled.
TEST_F(CommandTest, ValueBoxTheOperatorTypesInKeepsItsText)
{
    auto* scaling = control<QLineEdit>("txtValue_2");
    ASSERT_NO_FATAL_FAILURE(typeWithFocus(scaling, "2.0"));

    click("comDoOnce");
    link.deliver(kFullRead);
    // Kept because the box was edited by keystrokes and still has the focus.
    EXPECT_EQ(scaling->text(), "2.0"_q);
    EXPECT_EQ(text("txtValue_3"), "-1.23"_q);

    // Focus alone, without typing, lets replies in.
    auto* offset = control<QLineEdit>("txtValue_3");
    // Replaces the text without marking it as edited, so the box has the focus but holds nothing
    // the operator typed.
    offset->setText("5"_q);
    offset->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offset->hasFocus(); }, 2000));
    click("comDoOnce");
    link.deliver(kFullRead);
    EXPECT_EQ(offset->text(), "-1.23"_q);
    // The typed 2.0 is gone although it was never sent: once the focus has left a box, replies
    // fill it again.
    EXPECT_EQ(scaling->text(), "1.5000"_q);
}

TEST_F(CommandTest, TypedValueIsFilledAgainAfterItsSetting)
{
    auto* scaling = control<QLineEdit>("txtValue_2");
    ASSERT_NO_FATAL_FAILURE(typeWithFocus(scaling, "2.0"));

    // "设置" sends what the operator typed; the next reply shows what the
    // sensor holds, even while the box has focus again.
    QMetaObject::invokeMethod(control<QPushButton>("cmdSet_0"), "click");
    // 2.0 x 10000 = 20000 = 0x4E20, so the typed text was sent, not the last reading.
    EXPECT_EQ(link.sent().back(), (Bytes{0xFA, 0x06, 0x0A, 0x00, 0x4E, 0x20, 0xAB, 0xE1}));
    scaling->setFocus();
    click("comDoOnce");
    link.deliver(kFullRead);
    // Sending the setting ends the protection of the typed text, so the reply gets in although the
    // box has the focus.
    EXPECT_EQ(scaling->text(), "1.5000"_q);
}

TEST_F(CommandTest, PortListShowsOnlyItsEntries)
{
    auto* list = control<QComboBox>("Combo1");
    // COM99 is not in the list. Confirming it must bring back COM1 and leave the open port alone.
    list->lineEdit()->setText("COM99"_q);
    QTest::keyClick(list->lineEdit(), Qt::Key_Return);
    // Runs the event loop once, so that work the window queued on Return is done before the
    // checks.
    QTest::qWait(0);
    EXPECT_EQ(list->currentText(), "COM1"_q);
    EXPECT_EQ(link.CommPort(), 1);
    EXPECT_TRUE(link.PortOpen());

    // One notch down, which by default moves a combo box to its next entry. Here it must not, as a
    // new entry would switch the port.
    QWheelEvent wheel(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &wheel);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(list->currentText(), "COM1"_q);
    EXPECT_EQ(operations(), Ops{});

    // An entry typed and confirmed still picks it.
    list->lineEdit()->setText("COM3"_q);
    QTest::keyClick(list->lineEdit(), Qt::Key_Return);
    QTest::qWait(0);
    EXPECT_EQ(list->currentText(), "COM3"_q);
    EXPECT_EQ(link.CommPort(), 3);
}

}  // namespace
}  // namespace rv::testing

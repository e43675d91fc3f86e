/*
 * Drives the window's polling through a fake serial link and recorded message boxes, and checks
 * the counters, the timer, the status image and what was sent. A test starts polling through the
 * same box and button as the operator, raises a tick, and may then deliver a reply. Most tests
 * choose an interval of 60000 ms, so that the real timer stays quiet and only the ticks raised by
 * hand count. The tests that depend on real time use 50 ms and wait in the event loop. Losing and
 * regaining the device is played through the link's port state.
 */
#include "window_fixture.h"

#include "console/console_texts.h"
#include "console/qstring_conversion.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace rv::testing {
namespace {

using Box = RecordingMessageBoxes::Box;

// Reply for an ordinary poll; one delivery after a tick raises the notification count by one.
constexpr std::uint8_t kFullRead[] = {0x01, 0x03, 0x10, 0x0D, 0x80, 0x00, 0x64, 0x3A, 0x98, 0xFF, 0x85,
                                      0x27, 0x10, 0x00, 0x00, 0x0F, 0xA0, 0x02, 0xEE, 0x1B, 0xF2};

// Polling over the scripted link. Ticks are raised by hand so every test
// controls exactly how many polls happen.
class PollingTest : public WindowTest {
protected:
    void SetUp() override
    {
        window.startUp();
        // Drops what start-up did on the link, so that the tests see only their own traffic.
        link.clearOperations();
    }

    void click(const char* button) { control<QPushButton>(button)->click(); }
    QString label(const char* name) { return control<QLabel>(name)->text(); }
    QTimer* timer() { return control<QTimer>("Timer2"); }
    // QTimer's timeout is a private signal that other code cannot emit, so it is raised by name.
    // With a direct connection the handlers have run when this returns, and it works whether or
    // not the timer is active.
    void tick() { QMetaObject::invokeMethod(timer(), "timeout", Qt::DirectConnection); }

    void startPolling(const QString& interval)
    {
        // The text must be in place before the click, which is when the interval is taken over.
        control<QLineEdit>("txtTimerSet")->setText(interval);
        click("cmdOneM");
    }
    void closePort()
    {
        // After start-up the first click only turns the button into one that closes the port; the
        // second click closes it.
        click("cmdCom");
        click("cmdCom");
        // A failed ASSERT leaves this helper only; the calling test is marked as failed but runs
        // on.
        ASSERT_FALSE(link.PortOpen());
    }
};

TEST_F(PollingTest, StartSetsTheIntervalAndBothCountersToOne)
{
    startPolling("50.5"_q);

    EXPECT_TRUE(timer()->isActive());
    // A fraction is accepted, but the timer runs on whole milliseconds: "50.5" becomes 50.
    EXPECT_EQ(timer()->interval(), 50);
    EXPECT_EQ(timer()->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(label("lblCounter"), "1"_q);
    EXPECT_EQ(window.variables().RxEvents, 1);
    EXPECT_TRUE(boxes.boxes().empty());

    click("cmdStopOnce");
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(label("lblCounter"), "1"_q);
}

TEST_F(PollingTest, RefusedIntervalLeavesTheTimerButResetsTheCounters)
{
    startPolling("1000"_q);
    // This tick and its reply bring both counts to 2, so the resets to 1 below can be seen.
    tick();
    link.deliver(kFullRead);
    // Values just outside the range, as 50 and 60000 are accepted in other tests, and a text that
    // is no number.
    for (const QString& text : {"49"_q, "60001"_q, "abc"_q}) {
        boxes.clear();
        startPolling(text);
        EXPECT_EQ(boxes.boxes(), std::vector<Box>({{QString(), toQString(texts::kIntervalFormat)}}))
            << text.toStdString();
        EXPECT_TRUE(timer()->isActive());
        EXPECT_EQ(timer()->interval(), 1000);
        EXPECT_EQ(label("lblCounter"), "1"_q);
        EXPECT_EQ(window.variables().RxEvents, 1);
    }
    // The notification counter shows the reset count at the next notification.
    EXPECT_EQ(label("lblErrCounter"), "2"_q);
    // The label still shows the old 2 while the count behind it is back at 1. This notification
    // makes it 2 again; without the reset the label would show 3.
    link.deliver({0x00});
    EXPECT_EQ(label("lblErrCounter"), "2"_q);
}

TEST_F(PollingTest, CountersReadOneMoreThanTheAnsweredPolls)
{
    startPolling("60000"_q);
    constexpr int kPolls = 5;
    for (int poll = 0; poll < kPolls; ++poll) {
        tick();
        link.deliver(kFullRead);
    }

    EXPECT_EQ(link.sent().size(), std::size_t{kPolls});
    // Both counters start at 1, so five answered polls read 6.
    EXPECT_EQ(label("lblCounter"), QString::number(kPolls + 1));
    EXPECT_EQ(label("lblErrCounter"), QString::number(kPolls + 1));
}

// A sensor that refuses every tick: the bytes of each refusal are shown and
// counted, but a box opens once for each command of the operator's, not at
// every tick, and polling goes on.
TEST_F(PollingTest, ARefusingSensorIsNamedOnceACommand)
{
    constexpr std::uint8_t kRefusal[] = {0x01, 0x83, 0x04, 0x40, 0xF3};
    const Box named{QString(), "传感器返回异常应答：异常码 04（从站设备故障）"_q};
    const struct {
        const char* step;
        // "循环" first, "单次", or none: the ticks of the run before.
        const char* button;
        // With 0 ticks the reply is delivered once, right after the click, as the answer to the
        // single read.
        int ticks;
        // The total since the test began, as the recorded boxes are not cleared between rows.
        std::size_t boxes;
    } rows[] = {
        {"first run", "cmdOneM", 3, 1},
        {"another run", "cmdOneM", 2, 2},
        {"a single read while polling", "comDoOnce", 0, 3},
        {"ticks after it", nullptr, 2, 3},
    };
    control<QLineEdit>("txtTimerSet")->setText("60000"_q);
    for (const auto& row : rows) {
        if (row.button != nullptr) {
            click(row.button);
            if (row.ticks == 0)
                link.deliver(kRefusal);
        }
        // Taken after the click, because starting a run sets the count back to 1: the first run
        // goes from 1 to 4 in three ticks.
        const int notified = window.variables().RxEvents;
        for (int i = 0; i < row.ticks; ++i) {
            tick();
            link.deliver(kRefusal);
            EXPECT_EQ(control<QPlainTextEdit>("txtState")->toPlainText(), " 01 83 04 40 F3"_q) << row.step;
        }
        EXPECT_EQ(window.variables().RxEvents, notified + row.ticks) << row.step;
        // Round brackets build row.boxes copies of the same box, so both the number and the
        // wording are checked.
        EXPECT_EQ(boxes.boxes(), std::vector<Box>(row.boxes, named)) << row.step;
        EXPECT_TRUE(timer()->isActive()) << row.step;
        EXPECT_EQ(window.frontStatusImage(), "ImgYellow"_q) << row.step;
    }
}

TEST_F(PollingTest, ClosedPortIsReportedOnceThenTicksStaySilent)
{
    startPolling("60000"_q);
    closePort();
    // Closing the port is itself recorded, so it is cleared to show that the ticks leave the link
    // untouched.
    link.clearOperations();

    tick();
    tick();
    tick();

    EXPECT_EQ(boxes.boxes(), std::vector<Box>({{QString(), toQString(texts::kPortNotOpen)}}));
    EXPECT_FALSE(window.variables().PortReady);
    // Only the first tick counted, from 1 to 2; the silent ones do not move the counter.
    EXPECT_EQ(label("lblCounter"), "2"_q);
    EXPECT_TRUE(link.operations().empty());
}

TEST_F(PollingTest, TicksWaitWhileAMessageBoxIsOpen)
{
    startPolling("60000"_q);
    closePort();
    int ticksDuringBox = 0;
    boxes.onShow([&] {
        // The limit ends the recursion if a nested tick opened a box of its own, so the test would
        // fail instead of running on without end.
        if (ticksDuringBox++ < 3)
            tick();
    });

    tick();

    EXPECT_EQ(boxes.boxes().size(), 1u);
    // The callback ran for one box, so the tick raised inside it opened no second one.
    EXPECT_EQ(ticksDuringBox, 1);
    EXPECT_EQ(label("lblCounter"), "2"_q);
}

TEST_F(PollingTest, CounterWrapsAfter65535)
{
    startPolling("60000"_q);
    const struct {
        QString before;
        // The tick takes the count from the label. 65535 still goes up to 65536; a shown value
        // above 65535 starts again at 1.
        QString after;
    } rows[] = {{"65535"_q, "65536"_q}, {"65536"_q, "1"_q}, {"70000"_q, "1"_q}};
    for (const auto& row : rows) {
        control<QLabel>("lblCounter")->setText(row.before);
        tick();
        EXPECT_EQ(label("lblCounter"), row.after) << row.before.toStdString();
    }
}

TEST_F(PollingTest, TickResetsALengthThatIsNoNumber)
{
    startPolling("60000"_q);
    control<QLineEdit>("txtDataLength")->setText("abc"_q);

    tick();

    EXPECT_EQ(control<QLineEdit>("txtDataLength")->text(), "1"_q);
    ASSERT_EQ(link.sent().size(), 1u);
    // In a Modbus read request byte 5 is the low byte of the register count, here the replaced
    // length of 1.
    EXPECT_EQ(link.sent().front()[5], 1);
    // The size of a Modbus RTU reply with one register: three leading bytes, two of data and two
    // of checksum.
    EXPECT_EQ(link.RThreshold(), 7);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(PollingTest, TimerTicksPollByThemselves)
{
    startPolling("50"_q);
    // The wait runs the event loop, which lets the real timer fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.sent().size() >= 3; }, 5000));
    click("cmdStopOnce");
    // The starting 1 plus at least three polls; a further tick may have come in, so there is no
    // upper bound.
    EXPECT_GE(label("lblCounter").toInt(), 4);
}

// A tick whose read the operator's input refuses stops polling: the message
// is shown once and the operator can mend the box.
TEST_F(PollingTest, RefusedTickStopsPollingAndShowsItsMessageOnce)
{
    const struct {
        const char* box;
        QString text;
        std::string_view message;
    } rows[] = {
        {"txtStationID", QString(), texts::kStationFormat},
        {"txtFunID", QString(), texts::kFunctionFormat},
        {"txtStartID", QString(), texts::kStartFormat},
        {"txtDataLength", "9"_q, texts::kLengthRange},
    };
    for (const auto& row : rows) {
        startPolling("50"_q);
        // No event loop runs between starting and this change, so the timer cannot fire before the
        // bad text is in place.
        const QString before = control<QLineEdit>(row.box)->text();
        control<QLineEdit>(row.box)->setText(row.text);
        boxes.clear();
        link.clearOperations();

        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes().empty(); }, 2000)) << row.box;
        EXPECT_FALSE(timer()->isActive()) << row.box;
        // Four intervals of 50 ms: a timer still running would show the message again.
        QTest::qWait(200);
        EXPECT_EQ(boxes.boxes(), std::vector<Box>({{QString(), toQString(row.message)}})) << row.box;
        // The input is refused before anything reaches the link.
        EXPECT_EQ(operations(), std::vector<std::string>{}) << row.box;

        // Puts the valid text back, so that the next row is refused for its own box only.
        control<QLineEdit>(row.box)->setText(before);
    }
}

TEST_F(PollingTest, RefusedSingleReadStillLeavesPollingAlone)
{
    startPolling("60000"_q);
    control<QLineEdit>("txtStationID")->setText(QString());
    click("comDoOnce");

    EXPECT_EQ(boxes.boxes(), std::vector<Box>({{QString(), toQString(texts::kStationFormat)}}));
    // Unlike a refused tick, a refused command of the operator's does not stop the timer.
    EXPECT_TRUE(timer()->isActive());
}

// A device that comes back while the closed-port message is open ends as
// one that comes back after it: reopened, and polling goes on.
TEST_F(PollingTest, DeviceBackWhileTheClosedPortBoxIsOpenResumesPolling)
{
    startPolling("60000"_q);
    // The port goes missing before the device is lost, so no attempt to reopen it can succeed too
    // early.
    link.setPortState(1, FakeSerialLink::PortState::Missing);
    link.loseDevice();
    boxes.onShow([&] {
        link.setPortState(1, FakeSerialLink::PortState::Present);
        // Waits in the event loop while the box is still open, so the reopening happens inside the
        // tick that showed it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return link.PortOpen(); }, 2000));
    });

    tick();

    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(link.PortOpen());
    EXPECT_FALSE(window.reconnecting());
    // The tick that reported the closed port must not overwrite the ready state set by the
    // reopening.
    EXPECT_TRUE(window.variables().PortReady);
    EXPECT_EQ(window.frontStatusImage(), "imgConnected"_q);

    tick();
    // Only this second tick has sent a request; the one that met the closed port sent nothing.
    ASSERT_EQ(link.sent().size(), 1u);
    EXPECT_EQ(window.frontStatusImage(), "ImgYellow"_q);
}

// A device that vanished is reopened as soon as it is back.
TEST_F(PollingTest, LostPortIsReopenedWhenTheDeviceReturns)
{
    startPolling("60000"_q);
    link.setPortState(1, FakeSerialLink::PortState::Missing);
    link.loseDevice();

    EXPECT_EQ(window.frontStatusImage(), "imgNotConnected"_q);
    EXPECT_TRUE(window.reconnecting());
    tick();
    EXPECT_FALSE(window.variables().PortReady);
    EXPECT_EQ(boxes.boxes().size(), 1u);
    // Leaves time for attempts while the port is missing; none may open it.
    QTest::qWait(300);
    EXPECT_FALSE(link.PortOpen());

    link.setPortState(1, FakeSerialLink::PortState::Present);
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.PortOpen(); }, 2000));
    EXPECT_FALSE(window.reconnecting());
    EXPECT_TRUE(window.variables().PortReady);
    EXPECT_EQ(link.RThreshold(), 1);
    EXPECT_EQ(window.frontStatusImage(), "imgConnected"_q);

    tick();
    EXPECT_EQ(link.sent().size(), 1u);
    // Still the one box from the tick on the lost port: the return of the device is not announced.
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

TEST_F(PollingTest, PortTheOperatorClosedIsNeverReopened)
{
    click("cmdCom");  // "关闭串口" now shows on the button
    link.loseDevice();
    click("cmdCom");  // the operator closes the lost port
    EXPECT_EQ(control<QPushButton>("cmdCom")->text(), toQString(texts::kOpenPort));
    EXPECT_FALSE(window.reconnecting());
    // The port was never marked as missing, so an attempt still pending could succeed within this
    // wait.
    QTest::qWait(300);
    EXPECT_FALSE(link.PortOpen());

    link.loseDevice();
    // Choosing another port also ends the wait for the lost one.
    pick("Combo1", "COM2"_q);
    EXPECT_FALSE(window.reconnecting());
    EXPECT_EQ(link.CommPort(), 2);
}

}  // namespace
}  // namespace rv::testing

// The operator's commands against rv7316e-sim over the real Qt link: what
// the sensor holds is what the window shows.

#include "sim_window_fixture.h"
#include "window_observer.h"

#include "console/qstring_conversion.h"
#include "framing/hex_text.h"
#include "reply/reply_decoder.h"

#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace rv::testing {
namespace {

class SimSessionTest : public SimWindowTest {
protected:
    // "单次", answered: the green image replaces the yellow one.
    void readOnce()
    {
        click("comDoOnce");
        ASSERT_EQ(window.frontStatusImage(), QStringLiteral("ImgYellow"));
        ASSERT_TRUE(waitFor([&] { return window.frontStatusImage() == QStringLiteral("imgConnected"); }));
    }

    // A write or address command, answered once txtState holds a reply.
    void answeredCommand(const char* button)
    {
        click(button);
        ASSERT_TRUE(waitFor([&] { return !plainText("txtState").isEmpty(); }));
    }
};

TEST_F(SimSessionTest, SingleReadShowsTheSimulatorsValues)
{
    startSim({});
    startUp();

    readOnce();

    EXPECT_EQ(plainText("txtCommand"), QStringLiteral("01 03 00 00 00 08 44 0C 00 "));
    EXPECT_EQ(lineText("txtValue_0"), QStringLiteral("34.56"));
    EXPECT_EQ(lineText("txtValue_2"), QStringLiteral("1.5000"));
    EXPECT_EQ(lineText("txtValue_3"), QStringLiteral("-1.23"));
    EXPECT_EQ(lineText("txtValue_4"), QStringLiteral("100.00"));
    EXPECT_EQ(lineText("txtValue_5"), QStringLiteral("0.00"));
    const auto log = replies();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(plainText("txtState"), toQString(ReplyText(log.front().wire)));
    EXPECT_EQ(labelText("lblErrCounter"), QStringLiteral("1"));
    EXPECT_TRUE(boxes.boxes().empty());
}

// A sensor that refuses the read: its five bytes are shown as soon as they
// are in, counted once, and named in one box; no value box changes.
TEST_F(SimSessionTest, RefusedReadIsShownAndNamedOnce)
{
    startSim({"--exception", "100"});
    startUp();
    const QString moisture = lineText("txtValue_0");

    click("comDoOnce");

    ASSERT_TRUE(waitFor([&] { return !boxes.boxes().empty() && replies().size() == 1; }));
    const auto log = replies();
    EXPECT_EQ(log.front().wire.size(), 5u);
    EXPECT_EQ(plainText("txtState"), toQString(ReplyText(log.front().wire)));
    const RecordingMessageBoxes::Box named{QString(), QStringLiteral("传感器返回异常应答：异常码 04（从站设备故障）")};
    EXPECT_EQ(boxes.boxes(), std::vector{named});
    EXPECT_EQ(labelText("lblErrCounter"), QStringLiteral("1"));
    EXPECT_EQ(window.frontStatusImage(), QStringLiteral("ImgYellow"));
    EXPECT_EQ(lineText("txtValue_0"), moisture);
}

// Each setting written with "设置" is what the next read shows.
TEST_F(SimSessionTest, SettingWriteThenReadShowsTheNewValue)
{
    struct Row {
        int index;  // cmdSet member; its value box is txtValue(index + 2)
        const char* typed;
        const char* shown;
    };
    const Row rows[] = {
        {0, "2.5", "2.5000"},   // 量程缩放系数
        {1, "-2.5", "-2.50"},   // 偏移校准值, written as a wrapped negative word
        {2, "80", "80.00"},     // 显示最大值
        {3, "5", "5.00"},       // 显示最小值
    };
    startSim({});
    startUp();

    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        const std::string box = "txtValue_" + std::to_string(row.index + 2);
        const std::string button = "cmdSet_" + std::to_string(row.index);
        setLineText(box.c_str(), QString::fromUtf8(row.typed));

        answeredCommand(button.c_str());
        // The sensor echoes the write.
        EXPECT_EQ(plainText("txtState").trimmed(), plainText("txtCommand").trimmed());
        setLineText(box.c_str(), QString());

        readOnce();
        EXPECT_EQ(lineText(box.c_str()), QString::fromUtf8(row.shown));
    }
    const auto log = replies();
    ASSERT_FALSE(log.empty());
    for (const Row& row : rows)
        EXPECT_EQ(heldText(log.back(), row.index + 2), QString::fromUtf8(row.shown));
}

TEST_F(SimSessionTest, AddressReadShowsTheSensorsAddress)
{
    startSim({"--address", "7"});
    startUp();

    answeredCommand("cmdReadAdd");

    EXPECT_EQ(plainText("txtCommand"), QStringLiteral("FA 03 00 00 00 01 91 81 "));
    EXPECT_EQ(lineText("txtSetID_0"), QStringLiteral("7"));
    EXPECT_EQ(lineText("txtStationID"), QStringLiteral("7"));
    // The station box now reaches the sensor by its own address.
    readOnce();
    EXPECT_TRUE(plainText("txtCommand").startsWith(QStringLiteral("07 03 00 00 00 08 ")));
    EXPECT_EQ(lineText("txtValue_0"), QStringLiteral("34.56"));
}

TEST_F(SimSessionTest, AddressChangeThenReadAtTheNewAddress)
{
    startSim({});
    startUp();
    setLineText("txtSetID_0", QStringLiteral("1"));
    setLineText("txtSetID_1", QStringLiteral("5"));

    answeredCommand("cmdChangeID");

    EXPECT_EQ(lineText("txtStationID"), QStringLiteral("5"));
    EXPECT_EQ(lineText("txtSetID_0"), QStringLiteral("5"));
    readOnce();
    EXPECT_TRUE(plainText("txtCommand").startsWith(QStringLiteral("05 03 00 00 00 08 ")));
    EXPECT_EQ(lineText("txtValue_0"), QStringLiteral("34.56"));
    const auto log = replies();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log.back().station, 5);
    EXPECT_EQ(log.back().kind, sim::ReplyKind::Read);
}

// At 50 ms a wire-paced reply (about 35 ms on a 9600 baud line) fits
// between two polls: every poll is answered, and every reading is shown.
TEST_F(SimSessionTest, TwoHundredPollsAtFiftyMillisecondsAreAllAnsweredAndShown)
{
    constexpr int kPolls = 200;
    startSim({"--drift", "--wire-pace"});
    startUp();
    const WindowObserver observer(window, link);
    stopPollingAfter(kPolls);

    startPolling(50);

    ASSERT_TRUE(waitFor([&] { return !polling(); }, kPolls * 50 * 3));
    ASSERT_TRUE(waitFor([&] {
        return replies().size() == kPolls && labelText("lblErrCounter") == QStringLiteral("201");
    }))
        << replies().size() << " replies, " << labelText("lblErrCounter").toStdString() << " notifications, "
        << labelText("lblCounter").toStdString() << " polls";
    EXPECT_EQ(labelText("lblCounter"), QStringLiteral("201"));
    const auto log = replies();
    std::vector<QString> held;
    for (const sim::ReplyEvent& event : log) {
        EXPECT_EQ(event.kind, sim::ReplyKind::Read);
        held.push_back(heldText(event, 0));
    }
    // Drift makes every reading differ, so each one shown is one change.
    EXPECT_EQ(observer.textsOf(0), held);
    for (int box = 0; box < kValueBoxCount; ++box) {
        const std::string name = "txtValue_" + std::to_string(box);
        EXPECT_EQ(lineText(name.c_str()), heldText(log.back(), box)) << name;
    }
    EXPECT_EQ(window.frontStatusImage(), QStringLiteral("imgConnected"));
    EXPECT_TRUE(boxes.boxes().empty());
}

// "执行" and "读地址" clicked at any moment of 50 ms polling on a wire-paced
// line: the tail of a read reply still arriving must never become the
// address, so both address boxes only ever hold the sensor's own.
TEST_F(SimSessionTest, AddressCommandsDuringPollingShowOnlyTheTrueAddress)
{
    constexpr int kTries = 20;
    startSim({"--drift", "--wire-pace"});
    startUp();
    std::vector<QString> shown;
    for (const char* box : {"txtSetID_0", "txtStationID"})
        QObject::connect(control<QLineEdit>(box), &QLineEdit::textChanged,
                         [&shown](const QString& text) { shown.push_back(text); });
    startPolling(50);

    for (const char* button : {"cmdChangeID", "cmdReadAdd"}) {
        for (int i = 0; i < kTries; ++i) {
            // A different moment of the poll cycle each time.
            QTimer pause;
            pause.setSingleShot(true);
            bool paused = false;
            QObject::connect(&pause, &QTimer::timeout, [&] { paused = true; });
            pause.start(20 + (i * 7) % 50);
            ASSERT_TRUE(waitFor([&] { return paused; }));
            click(button);
        }
    }
    click("cmdStopOnce");
    ASSERT_TRUE(waitFor([&] { return !polling(); }));

    const auto log = replies();
    const auto answered = [&](sim::ReplyKind kind, std::uint8_t station) {
        return std::ranges::count_if(
            log, [&](const auto& event) { return event.kind == kind && event.request.at(0) == station; });
    };
    EXPECT_GT(answered(sim::ReplyKind::Echo, 1), 0) << "no address change was answered";
    EXPECT_GT(answered(sim::ReplyKind::Read, 250), 0) << "no address read was answered";
    for (const QString& text : shown)
        EXPECT_EQ(text, QStringLiteral("1"));
    EXPECT_EQ(lineText("txtStationID"), QStringLiteral("1"));
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
}  // namespace rv::testing

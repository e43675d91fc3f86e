/*
 * Drives the port list and the port button over the fake link and checks the link operations,
 * caption, status image and message boxes that follow. Start-up has already run and its operations
 * are cleared, so an expected list holds only what the test caused. The list reopens the link but
 * leaves caption and image alone, so the caption can disagree with the link; a click then only
 * brings the display into line.
 */
#include "window_fixture.h"

#include "console/console_texts.h"
#include "console/qstring_conversion.h"

#include <QPushButton>

namespace rv::testing {
namespace {

// Start-up has opened COM1 through the port list.
class PortControlTest : public WindowTest {
protected:
    void SetUp() override
    {
        window.startUp();
        // Start-up logs operations of its own, which would otherwise precede those the tests
        // expect.
        link.clearOperations();
    }

    void clickPortButton() { control<QPushButton>("cmdCom")->click(); }
    QString portButton() { return control<QPushButton>("cmdCom")->text(); }

    const QString open = toQString(texts::kOpenPort);
    const QString close = toQString(texts::kClosePort);
};

TEST_F(PortControlTest, PickingComThreeMovesTheLinkThere)
{
    pick("Combo1", "COM3"_q);

    // COM1 is still open, so it is closed before CommPort changes. With no port open, as during
    // start-up, the leading PortOpen=0 is absent.
    const std::vector<std::string> expected = {
        "PortOpen=0", "CommPort=3", "Settings=9600,N,8,1", "PortOpen=1", "RThreshold=1", "InputMode=1",
    };
    EXPECT_EQ(operations(), expected);
    EXPECT_EQ(window.variables().CommNum, 3);
    EXPECT_TRUE(link.PortOpen());
    EXPECT_TRUE(window.variables().PortReady);
    // The list changes neither the button nor the status image.
    EXPECT_EQ(portButton(), open);
    EXPECT_EQ(window.frontStatusImage(), "imgNotConnected"_q);
}

TEST_F(PortControlTest, PickingAMissingPortShowsNothing)
{
    // Set before the pick, because the pick tries to open the port at once.
    link.setPortState(7, FakeSerialLink::PortState::Missing);

    pick("Combo1", "COM7"_q);

    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(link.PortOpen());
    EXPECT_EQ(window.variables().CommNum, 7);
    // PortReady is true while the link is closed, so it cannot stand in for PortOpen.
    EXPECT_TRUE(window.variables().PortReady);
    // The failed open is skipped; OpenOnComm still runs.
    const std::vector<std::string> expected = {
        "PortOpen=0", "CommPort=7", "Settings=9600,N,8,1", "PortOpen=1", "RThreshold=1", "InputMode=1",
    };
    EXPECT_EQ(operations(), expected);
}

TEST_F(PortControlTest, FirstClickOnTheOpenPortOnlyShowsItConnected)
{
    clickPortButton();

    EXPECT_EQ(portButton(), close);
    EXPECT_EQ(window.frontStatusImage(), "imgConnected"_q);
    EXPECT_TRUE(link.PortOpen());
    EXPECT_TRUE(operations().empty());
}

TEST_F(PortControlTest, ClosesAndReopensWithCaptionAndImage)
{
    clickPortButton();
    // The first click only turns the caption to kClosePort; this second one closes the link.
    clickPortButton();

    EXPECT_EQ(portButton(), open);
    EXPECT_EQ(window.frontStatusImage(), "imgNotConnected"_q);
    EXPECT_FALSE(link.PortOpen());
    EXPECT_EQ(operations(), std::vector<std::string>{"PortOpen=0"});

    link.clearOperations();
    clickPortButton();

    EXPECT_EQ(portButton(), close);
    EXPECT_EQ(window.frontStatusImage(), "imgConnected"_q);
    EXPECT_TRUE(link.PortOpen());
    EXPECT_EQ(link.CommPort(), 1);
    // The button keeps the port chosen last and does not run OpenOnComm.
    const std::vector<std::string> expected = {"Settings=9600,N,8,1", "PortOpen=1"};
    EXPECT_EQ(operations(), expected);
    EXPECT_TRUE(window.variables().PortReady);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(PortControlTest, ClosingTheClosedPortOnlyShowsItClosed)
{
    clickPortButton();
    // Closes the link without the button, which still shows kClosePort.
    link.setPortOpen(false);
    link.clearOperations();

    clickPortButton();

    EXPECT_EQ(portButton(), open);
    EXPECT_EQ(window.frontStatusImage(), "imgNotConnected"_q);
    EXPECT_TRUE(operations().empty());
}

TEST_F(PortControlTest, BusyPortIsReportedAndShownClosed)
{
    link.setPortState(5, FakeSerialLink::PortState::Busy);
    // The pick also tries COM5 and fails without a box, so the one box expected below comes from
    // the click.
    pick("Combo1", "COM5"_q);
    bool openWhileShown = false;
    QString buttonWhileShown;
    // Samples the window while the box is on show, since both values have changed again by the
    // time the click returns.
    boxes.onShow([&] {
        openWhileShown = window.messageBoxOpen();
        buttonWhileShown = portButton();
    });

    clickPortButton();

    const std::vector<RecordingMessageBoxes::Box> expected = {
        {toQString(texts::kPortBusyTitle), toQString(texts::kPortBusy)}};
    EXPECT_EQ(boxes.boxes(), expected);
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(window.messageBoxOpen());
    // The message comes first; then the button shows the port as closed.
    EXPECT_EQ(buttonWhileShown, close);
    EXPECT_EQ(portButton(), open);
    EXPECT_EQ(window.frontStatusImage(), "imgNotConnected"_q);
    EXPECT_FALSE(link.PortOpen());

    // Once the other program lets go, the next click opens it.
    link.setPortState(5, FakeSerialLink::PortState::Present);
    // The failed click put the caption back to kOpenPort, so a single click is enough here.
    clickPortButton();
    EXPECT_EQ(portButton(), close);
    EXPECT_TRUE(link.PortOpen());
    EXPECT_EQ(link.CommPort(), 5);
}

}  // namespace
}  // namespace rv::testing

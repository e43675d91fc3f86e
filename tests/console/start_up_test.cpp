/*
 * Runs the window's start-up over the fake link and checks what it leaves behind: control
 * defaults, window variables and the exact order of link operations. The fixture does not call
 * startUp, so a test can script the link first. The link is configured before COM1 is selected
 * through the port list, which is why several settings are logged twice.
 */
#include "window_fixture.h"

#include "console/console_texts.h"
#include "console/qstring_conversion.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace rv::testing {
namespace {

using StartUpTest = WindowTest;

TEST_F(StartUpTest, ShowsTheDefaultsAndOpensComOne)
{
    window.startUp();

    EXPECT_EQ(control<QComboBox>("Combo1")->currentText(), "COM1"_q);
    EXPECT_EQ(control<QComboBox>("Combo1")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>("Combo2")->currentIndex(), 0);
    EXPECT_EQ(control<QLineEdit>("txtStationID")->text(), "1"_q);
    EXPECT_EQ(control<QLineEdit>("txtDataLength")->text(), "8"_q);
    EXPECT_TRUE(control<QPlainTextEdit>("txtCommand")->toPlainText().isEmpty());
    EXPECT_TRUE(control<QPlainTextEdit>("txtState")->toPlainText().isEmpty());
    EXPECT_EQ(control<QLabel>("lblCounter")->text(), "0"_q);
    EXPECT_EQ(control<QLabel>("lblErrCounter")->text(), "0"_q);
    EXPECT_TRUE(link.PortOpen());
    EXPECT_EQ(link.CommPort(), 1);
    EXPECT_TRUE(boxes.boxes().empty());

    // Selecting the port from the list leaves the port button as it was.
    EXPECT_EQ(control<QPushButton>("cmdCom")->text(), toQString(texts::kOpenPort));
    EXPECT_EQ(window.frontStatusImage(), "imgNotConnected"_q);

    // The polling timer exists after start-up but is stopped, with no interval set. A precise
    // timer keeps to milliseconds, where Qt's default coarse type may be off by about 5%.
    const QTimer* timer = control<QTimer>("Timer2");
    EXPECT_EQ(timer->interval(), 0);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
}

TEST_F(StartUpTest, SetsTheWindowVariables)
{
    window.startUp();

    const WindowVariables& vars = window.variables();
    EXPECT_EQ(vars.CommNum, 1);
    EXPECT_EQ(vars.CommRate, 9600);
    // HiByte is optional and stays empty until a CRC is stored, whereas LoByte starts as a plain
    // 0.
    EXPECT_FALSE(vars.HiByte.has_value());
    EXPECT_EQ(vars.LoByte, 0);
    EXPECT_EQ(vars.PendingCmd, 0);
    EXPECT_EQ(vars.TxHex, "");
    EXPECT_TRUE(vars.PortReady);
    EXPECT_EQ(vars.RxEvents, 0);
}

TEST_F(StartUpTest, ConfiguresTheLinkThenOpensThePortThroughTheList)
{
    window.startUp();

    const std::vector<std::string> expected = {
        // the link's start-up configuration
        "CommPort=1", "InputMode=1", "InputLen=0", "InBufferCount=0", "OutBufferCount=0",
        "SThreshold=0", "RThreshold=1", "InputMode=1", "Settings=9600,N,8,1",
        // selecting "COM1": nothing to close, then open and OpenOnComm
        "CommPort=1", "Settings=9600,N,8,1", "PortOpen=1", "RThreshold=1", "InputMode=1",
    };
    EXPECT_EQ(operations(), expected);
    EXPECT_TRUE(link.sent().empty());
}

TEST_F(StartUpTest, MissingComOneIsSilentAndLeavesPollingReady)
{
    // Must come before startUp, which already tries to open COM1.
    link.setPortState(1, FakeSerialLink::PortState::Missing);

    window.startUp();

    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(link.PortOpen());
    // A failed open does not clear PortReady.
    EXPECT_TRUE(window.variables().PortReady);
    EXPECT_EQ(window.variables().CommNum, 1);
    EXPECT_EQ(control<QComboBox>("Combo1")->currentText(), "COM1"_q);
}

TEST_F(StartUpTest, Crc16KeepsBothBytesInTheWindowVariables)
{
    const std::uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x08};

    // The second argument is the index of the last byte, not a length: 5 covers all six bytes. The
    // Modbus CRC of this request is 0x0C44, sent low byte first, so HiByte holds 0x44, the first
    // byte on the line, and LoByte holds 0x0C.
    const CrcBytes crc = window.Crc16(request, 5);

    EXPECT_EQ(crc.HiByte, 0x44);
    EXPECT_EQ(crc.LoByte, 0x0C);
    // The same pair is returned and also stored in the window variables, so a later call replaces
    // it.
    EXPECT_EQ(window.variables().HiByte, 0x44);
    EXPECT_EQ(window.variables().LoByte, 0x0C);
}

}  // namespace
}  // namespace rv::testing

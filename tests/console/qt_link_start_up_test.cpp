#include "console/main_window.h"
#include "transport/qt_serial_link.h"

#include "pty_pair.h"
#include "recording_message_boxes.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace rv::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 5000;

// Start-up over the real Qt link, with COM1 pointed at a pseudo-terminal as
// scripts/run points it at the simulator.
class QtLinkStartUpTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("RV7316E_COM1", QByteArray::fromStdString(pty.slavePath())); }
    void TearDown() override { qunsetenv("RV7316E_COM1"); }

    PtyPair pty;
    QtSerialLink link;
    RecordingMessageBoxes boxes;
};

TEST_F(QtLinkStartUpTest, OpensThePortNamedForComOne)
{
    FrmMain window(link, boxes);

    window.startUp();

    ASSERT_TRUE(link.PortOpen());
    EXPECT_EQ(link.CommPort(), 1);
    EXPECT_EQ(link.Settings(), "9600,N,8,1");
    EXPECT_TRUE(boxes.boxes().empty());
    // The port is really that terminal: what the far end sends arrives as a
    // notification (the port list armed a threshold of one byte) and is shown.
    ASSERT_TRUE(pty.write({0x5A}));
    auto* txtState = window.findChild<QPlainTextEdit*>(QStringLiteral("txtState"));
    ASSERT_NE(txtState, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return txtState->toPlainText() == QStringLiteral(" 5A"); }, kWaitMs));
    EXPECT_EQ(window.variables().RxEvents, 1);
    // Start-up sends nothing.
    EXPECT_TRUE(pty.readAvailable(50ms).empty());
}

}  // namespace
}  // namespace rv::testing

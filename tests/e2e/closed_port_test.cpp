// A closed port while polling, over the real Qt link: reported once,
// polling silent until the port button opens it again; and a port the
// operator closed or switched away from is left closed.

#include "sim_window_fixture.h"

#include "console/console_texts.h"
#include "console/qstring_conversion.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace rv::testing {
namespace {

constexpr int kPollIntervalMs = 100;
// Long enough for four reconnect attempts.
constexpr int kReopenWindowMs = 1000;

enum class Closing {
    PortButton,        // the operator clicks "关闭串口"
    SimulatorStopped,  // the device goes away, its terminal with it
};

struct ClosingRow {
    const char* name;
    Closing closing;
};

void PrintTo(const ClosingRow& row, std::ostream* out)
{
    *out << row.name;
}

class PortTest : public SimWindowTest {
protected:
    void pick(const QString& entry)
    {
        auto* combo = control<QComboBox>("Combo1");
        ASSERT_NE(combo, nullptr);
        const int index = combo->findText(entry);
        ASSERT_GE(index, 0);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Waits for this many more polling ticks.
    bool ticks(int count)
    {
        QSignalSpy spy(control<QTimer>("Timer2"), &QTimer::timeout);
        return waitFor([&] { return spy.size() >= count; });
    }

    // The latest reading of the simulator running now is on show.
    bool showsLatestReading()
    {
        const auto log = replies();
        return !log.empty() && lineText("txtValue_0") == heldText(log.back(), 0);
    }
};

class ClosedPortTest : public PortTest, public ::testing::WithParamInterface<ClosingRow> {};

TEST_P(ClosedPortTest, ClosedPortIsReportedOnceAndThePortButtonResumesPolling)
{
    startSim({"--drift"});
    startUp();
    startPolling(kPollIntervalMs);
    ASSERT_TRUE(waitFor([&] { return !lineText("txtValue_0").isEmpty(); }));

    if (GetParam().closing == Closing::PortButton) {
        click("cmdCom");  // the first click only shows "关闭串口"
        click("cmdCom");
    } else {
        sim->stop();
        pointCom(1, missingDevicePath());
    }
    ASSERT_TRUE(waitFor([&] { return !boxes.boxes().empty(); }));
    const RecordingMessageBoxes::Box closedPort{QString(), toQString(texts::kPortNotOpen)};
    EXPECT_EQ(boxes.boxes(), std::vector{closedPort});
    EXPECT_FALSE(window.variables().PortReady);
    EXPECT_FALSE(link.PortOpen());
    EXPECT_EQ(window.frontStatusImage(), QStringLiteral("imgNotConnected"));
    // The ticks go on, and stay silent.
    const QString counter = labelText("lblCounter");
    ASSERT_TRUE(ticks(3));
    EXPECT_EQ(labelText("lblCounter"), counter);
    EXPECT_EQ(boxes.boxes().size(), 1u);

    if (GetParam().closing == Closing::SimulatorStopped) {
        startSim({"--drift"}, PointComOne::Later);
        pointCom(1, sim->devicePath());
    }
    const std::size_t answered = replies().size();
    click("cmdCom");

    EXPECT_EQ(control<QPushButton>("cmdCom")->text(), toQString(texts::kClosePort));
    EXPECT_TRUE(link.PortOpen());
    EXPECT_TRUE(window.variables().PortReady);
    ASSERT_TRUE(waitFor([&] { return replies().size() >= answered + 2 && showsLatestReading(); }));
    EXPECT_GT(labelText("lblCounter").toInt(), counter.toInt());
    click("cmdStopOnce");
    EXPECT_TRUE(waitFor([&] { return showsLatestReading(); }));
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Closings, ClosedPortTest,
                         ::testing::Values(ClosingRow{"PortButton", Closing::PortButton},
                                           ClosingRow{"SimulatorStopped", Closing::SimulatorStopped}),
                         [](const auto& row) { return std::string(row.param.name); });

using OperatorsPortTest = PortTest;

// Reconnecting is for ports the tool lost, never one the operator closed.
TEST_F(OperatorsPortTest, PortClosedWithThePortButtonIsNotReopened)
{
    startSim({"--link", linkPath()});
    startUp();

    click("cmdCom");
    click("cmdCom");

    EXPECT_FALSE(window.reconnecting());
    EXPECT_FALSE(waitFor([&] { return link.PortOpen(); }, kReopenWindowMs));
    EXPECT_FALSE(window.reconnecting());
}

TEST_F(OperatorsPortTest, LostPortIsNotReopenedAfterTheOperatorPickedAnother)
{
    startSim({"--link", linkPath()});
    startUp();
    pointCom(2, missingDevicePath());
    sim->stop();
    ASSERT_TRUE(waitFor([&] { return window.reconnecting(); }));

    pick(QStringLiteral("COM2"));
    startSim({"--link", linkPath()});

    EXPECT_FALSE(waitFor([&] { return link.PortOpen(); }, kReopenWindowMs));
    EXPECT_EQ(link.CommPort(), 2);
    EXPECT_FALSE(window.reconnecting());
}

}  // namespace
}  // namespace rv::testing

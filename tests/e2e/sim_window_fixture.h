#pragma once

#include "console/main_window.h"
#include "recording_message_boxes.h"
#include "transport/qt_serial_link.h"
#include "sim_process.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rv::testing {

// Bounds a wait for anything the simulator answers within a few polls.
inline constexpr int kWaitMs = 5000;

// The console's window over the real Qt link, with COM1 pointed at an
// rv7316e-sim child process the way scripts/run points it.
class SimWindowTest : public ::testing::Test {
protected:
    enum class PointComOne { Now, Later };

    ~SimWindowTest() override;

    // Starts a simulator with these options and a reply log of its own. COM1
    // is pointed at its terminal, or at its --link path when it has one.
    void startSim(std::vector<std::string> options, PointComOne point = PointComOne::Now);
    // What start-up does: the defaults, and COM1 opened through the port list.
    void startUp() { window.startUp(); }

    // Where a simulator started with --link keeps its symlink.
    std::string linkPath() const { return tempDir.filePath(QStringLiteral("com1")).toStdString(); }
    // A device path that never exists.
    std::string missingDevicePath() const { return tempDir.filePath(QStringLiteral("absent")).toStdString(); }
    // Points COMn at a device, as RV7316E_COMn does for the operator.
    static void pointCom(int n, const std::string& device);

    // The replies of every simulator this test started, in order.
    std::vector<sim::ReplyEvent> replies() const;

    template <typename Control>
    Control* control(const char* name)
    {
        auto* found = window.findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name);
    void setLineText(const char* name, const QString& text);
    QString lineText(const char* name);
    QString labelText(const char* name);
    QString plainText(const char* name);

    // "循环" at this interval.
    void startPolling(int intervalMs);
    // Clicks "停止" from within the tick that makes poll number `polls`, so
    // exactly that many requests go out.
    void stopPollingAfter(int polls);
    bool polling();

    // Pumps the event loop until the condition holds, at most timeoutMs.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMs);

    QTemporaryDir tempDir;
    std::vector<std::string> logPaths;
    std::optional<SimProcess> sim;
    QtSerialLink link;
    RecordingMessageBoxes boxes;
    FrmMain window{link, boxes};
};

// The text value box `box` shows for what the sensor held in that register
// when it made this reply.
QString heldText(const sim::ReplyEvent& event, int box);

}  // namespace rv::testing

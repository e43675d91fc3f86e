/*
 * Drives a real PortSession over a pseudo-terminal: the session opens the slave path while the
 * test writes to, or closes, the master side as the far end of the line. Two tables cover how an
 * open session loses its device and why an open succeeds or fails; single tests cover cancelling a
 * loss report and, on Linux, holding bytes back in the driver. Signals and timers need a running
 * event loop, so tests attach their signal spies before opening and then wait through
 * QTest::qWaitFor or QSignalSpy::wait instead of sleeping.
 */
#include "transport/port_session.h"

#include "pty_pair.h"

#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using rv::OpenFailure;
using rv::PortName;
using rv::PortSession;
using rv::testing::PtyPair;

// An upper limit for a condition to come true, not a delay: qWaitFor returns as soon as its
// condition holds.
constexpr int kWaitMs = 5000;

PortName deviceName(const std::string& path)
{
    // The number stays 0 because a Device name is identified by its path; unlistedCom fills the
    // fields the other way round.
    return {PortName::Kind::Device, 0, path};
}

// Runs the event loop for a while, so that repeated reports would show.
void runLoopFor(int ms)
{
    // The lambdas hold this local by reference. A failed ASSERT here leaves only this helper, and
    // the calling test carries on.
    bool done = false;
    QTimer::singleShot(ms, [&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, kWaitMs));
}

// The one lost-device policy, each way a device can go while the port is
// open: the session reads as closed at once, and says so once.
struct LossRow {
    const char* name;
    // Called with the session already open; it must leave the device lost, but need not wait for
    // the session to notice.
    std::function<void(PtyPair&, PortSession&)> loseDevice;
};

class DeviceLoss : public ::testing::TestWithParam<LossRow> {};

TEST_P(DeviceLoss, ClosesAtOnceAndReportsOnce)
{
    PtyPair pty;
    PortSession session;
    QSignalSpy lost(&session, &PortSession::lost);
    ASSERT_EQ(session.open(deviceName(pty.slavePath()), {}).failure, OpenFailure::None);

    GetParam().loseDevice(pty, session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isOpen(); }, kWaitMs));
    // wait() sees only signals emitted after it starts, so the count covers a report that already
    // arrived during the wait above.
    ASSERT_TRUE(lost.wait(kWaitMs) || lost.count() == 1);
    // A hung-up terminal reports its error on every pass of the event loop.
    runLoopFor(100);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(session.isOpen());
    EXPECT_FALSE(session.lostError().empty());
    // In the row that leaves three bytes in the driver, those bytes must not surface after the
    // loss either.
    EXPECT_TRUE(session.readAll().isEmpty());
}

const std::uint8_t kByte[] = {0x5A};

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceLoss,
    ::testing::Values(
        LossRow{"FarEndClosedWhileIdle", [](PtyPair& pty, PortSession&) { pty.closeMaster(); }},
        LossRow{"FarEndClosedWithBytesBelowTheWakeCount",
                [](PtyPair& pty, PortSession& session) {
                    // Ten is more than the three bytes sent, so they stay in the driver and the
                    // hang-up finds them unread.
                    session.setWakeCount(10);
                    ASSERT_TRUE(pty.write({1, 2, 3}));
                    ASSERT_TRUE(QTest::qWaitFor([&] { return session.waitingInDriver() == 3; }, kWaitMs));
                    pty.closeMaster();
                }},
        // The write fails before the event loop has seen the hang-up: a write
        // error is a lost device too, not a hiccup.
        LossRow{"WriteAfterTheFarEndClosed",
                [](PtyPair& pty, PortSession& session) {
                    pty.closeMaster();
                    // The event loop does not run between the two calls, so the write itself is
                    // the first to meet the closed far end.
                    session.write(kByte);
                }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DeviceLoss, CloseBeforeTheReportCancelsIt)
{
    PtyPair pty;
    PortSession session;
    QSignalSpy lost(&session, &PortSession::lost);
    ASSERT_EQ(session.open(deviceName(pty.slavePath()), {}).failure, OpenFailure::None);
    pty.closeMaster();
    session.write(kByte);
    // Checked without running the event loop: the failed write closes the session at once, while
    // its report is still to come. That gap is what close() is tested in.
    ASSERT_FALSE(session.isOpen());
    session.close();
    runLoopFor(100);
    EXPECT_EQ(lost.count(), 0);
}

// The names a pseudo-terminal goes by here: its device path, and a symlink
// to it, as the simulator's --link or /dev/serial/by-id make one.
struct PtyNames {
    // A reference, so the names must not outlive the pty they were made from.
    const PtyPair& pty;
    std::string link;
};

// Which of them another session holds the port by first.
enum class HeldBy { Nobody, Device, Link };

struct OpenRow {
    const char* name;
    // A function rather than a value, because the slave path and link exist only once the test
    // body runs, after the table is built.
    std::function<PortName(const PtyNames&)> portName;
    HeldBy heldBy;
    OpenFailure failure;
    // Whether the result names a device, which a failed open can do too: a missing path is still
    // reported, a COM number that leads nowhere is not.
    bool deviceKnown;
};

class PortOpening : public ::testing::TestWithParam<OpenRow> {};

TEST_P(PortOpening, SaysWhyItFailed)
{
    PtyPair pty;
    const PtyNames names{pty, ::testing::TempDir() + "rv7316e-pty-link." + std::to_string(::getpid())};
    // create_symlink throws if the name is taken, so a leftover from an earlier process with the
    // same id is cleared first.
    std::filesystem::remove(names.link);
    std::filesystem::create_symlink(pty.slavePath(), names.link);
    // Lives until the end of the test, so its hold on the port lasts while the second session
    // tries to open it.
    PortSession holder;
    if (GetParam().heldBy != HeldBy::Nobody) {
        const std::string held = GetParam().heldBy == HeldBy::Device ? pty.slavePath() : names.link;
        ASSERT_EQ(holder.open(deviceName(held), {}).failure, OpenFailure::None);
    }
    PortSession session;
    const rv::PortOpenResult result = session.open(GetParam().portName(names), {});
    std::filesystem::remove(names.link);
    EXPECT_EQ(result.failure, GetParam().failure);
    EXPECT_EQ(!result.device.empty(), GetParam().deviceKnown);
    EXPECT_EQ(session.isOpen(), GetParam().failure == OpenFailure::None);
}

// A COM number beyond the ports the system lists, with no variable naming it.
PortName unlistedCom(const PtyNames&)
{
    // With three ports listed this gives 4, one past the last.
    const int n = static_cast<int>(QSerialPortInfo::availablePorts().size()) + 1;
    qunsetenv(("RV7316E_COM" + std::to_string(n)).c_str());
    return {PortName::Kind::Com, n, {}};
}

PortName byDevice(const PtyNames& names)
{
    return deviceName(names.pty.slavePath());
}

PortName byLink(const PtyNames& names)
{
    return deviceName(names.link);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortOpening,
    ::testing::Values(
        OpenRow{"Opens", byDevice, HeldBy::Nobody, OpenFailure::None, true},
        OpenRow{"OpensThroughALink", byLink, HeldBy::Nobody, OpenFailure::None, true},
        OpenRow{"MissingDevice", [](const PtyNames&) { return deviceName("/dev/rv7316e-no-such-port"); },
                HeldBy::Nobody, OpenFailure::Missing, true},
        OpenRow{"ComNumberWithoutADevice", unlistedCom, HeldBy::Nobody, OpenFailure::Missing, false},
        OpenRow{"InvalidName", [](const PtyNames&) { return PortName{}; }, HeldBy::Nobody, OpenFailure::Missing, false},
        OpenRow{"HeldByAnotherProgram", byDevice, HeldBy::Device, OpenFailure::Busy, true},
        // One lock per device, whatever name it was opened by.
        OpenRow{"HeldThroughALinkIsBusyByItsDevice", byDevice, HeldBy::Link, OpenFailure::Busy, true},
        OpenRow{"HeldByItsDeviceIsBusyThroughALink", byLink, HeldBy::Device, OpenFailure::Busy, true}),
    [](const auto& row) { return std::string(row.param.name); });

#ifdef __linux__
TEST(WakeCount, BytesBelowItWaitInTheDriverUntilItDrops)
{
    PtyPair pty;
    PortSession session;
    QSignalSpy ready(&session, &PortSession::readyRead);
    ASSERT_EQ(session.open(deviceName(pty.slavePath()), {}).failure, OpenFailure::None);
    session.setWakeCount(5);
    ASSERT_TRUE(pty.write({1, 2, 3}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.waitingInDriver() == 3; }, kWaitMs));
    runLoopFor(50);
    EXPECT_EQ(ready.count(), 0);

    // No new bytes are written: lowering the count from 5 to 1 must by itself release the three
    // already waiting.
    session.setWakeCount(1);
    ASSERT_TRUE(ready.wait(kWaitMs));
    EXPECT_EQ(session.readAll(), QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(session.waitingInDriver(), 0u);
}

TEST(HoldReading, BytesDuringItWaitInTheDriverUntilItEnds)
{
    PtyPair pty;
    PortSession session;
    QSignalSpy ready(&session, &PortSession::readyRead);
    ASSERT_EQ(session.open(deviceName(pty.slavePath()), {}).failure, OpenFailure::None);
    // With a count of 1 any byte would wake the session, so only the hold can be what keeps these
    // three back.
    session.setWakeCount(1);
    session.holdReading(std::chrono::milliseconds(300));
    ASSERT_TRUE(pty.write({1, 2, 3}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.waitingInDriver() == 3; }, kWaitMs));
    runLoopFor(100);
    EXPECT_EQ(ready.count(), 0);

    // Nothing is called to end the hold; its 300 ms running out must deliver the bytes.
    ASSERT_TRUE(ready.wait(kWaitMs));
    EXPECT_EQ(session.readAll(), QByteArray("\x01\x02\x03", 3));
}

TEST(HoldReading, ANewWakeCountEndsIt)
{
    PtyPair pty;
    PortSession session;
    QSignalSpy ready(&session, &PortSession::readyRead);
    ASSERT_EQ(session.open(deviceName(pty.slavePath()), {}).failure, OpenFailure::None);
    session.setWakeCount(5);
    // Far longer than kWaitMs, so a readyRead within the wait below cannot come from the hold
    // running out, only from the new wake count.
    session.holdReading(std::chrono::seconds(60));
    ASSERT_TRUE(pty.write({1, 2}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.waitingInDriver() == 2; }, kWaitMs));

    session.setWakeCount(1);
    ASSERT_TRUE(ready.wait(kWaitMs));
    EXPECT_EQ(session.readAll(), QByteArray("\x01\x02", 2));
}
#endif

}  // namespace

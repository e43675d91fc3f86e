#include "serial/link_sequences.h"
#include "transport/qt_serial_link.h"

#include "pty_pair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSerialPortInfo>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <span>
#include <termios.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::Bytes;
using rv::QtSerialLink;
using rv::testing::PtyPair;

constexpr int kWaitMs = 5000;
// The COM number the tests attach the pty to through RV7316E_COMn.
constexpr int kPort = 24;
constexpr char kPortVariable[] = "RV7316E_COM24";

Bytes everyByteValue()
{
    Bytes bytes(256);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

Bytes sequence(std::size_t count, std::uint8_t first = 0)
{
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Lets the event loop run until every event already due has been handled, so
// a test can tell "nothing happened" from "not yet".
void settle()
{
    bool ran = false;
    QTimer::singleShot(20, [&ran] { ran = true; });
    ASSERT_TRUE(QTest::qWaitFor([&ran] { return ran; }, kWaitMs));
}

class QtSerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv(kPortVariable, QByteArray::fromStdString(pty.slavePath()));
        link.setCommPort(kPort);
        link.setOnComm([this] {
            events.push_back(link.CommEvent());
            if (readInHandler)
                received.push_back(link.Input());
        });
    }
    void TearDown() override { qunsetenv(kPortVariable); }

    void openArmed(int threshold)
    {
        ASSERT_TRUE(link.setPortOpen(true));
        link.setRThreshold(threshold);
    }

    bool waitForEvents(std::size_t count)
    {
        return QTest::qWaitFor([&] { return events.size() >= count; }, kWaitMs);
    }

    bool waitForBuffered(int count)
    {
        return QTest::qWaitFor([&] { return link.InBufferCount() >= count; }, kWaitMs);
    }

    // Bytes that reached the slave side, taken by the link or still waiting
    // in the terminal for the link's wake-up count.
    bool waitForReceived(std::size_t count)
    {
        return QTest::qWaitFor(
            [&] { return static_cast<std::size_t>(link.InBufferCount()) + pty.pendingAtSlave() >= count; },
            kWaitMs);
    }

    // Everything the link sends, as the master side reads it.
    Bytes readAtMaster(std::size_t count)
    {
        Bytes bytes;
        // A short read shows in the comparison that follows.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                const auto chunk = pty.readAvailable(0ms);
                bytes.insert(bytes.end(), chunk.begin(), chunk.end());
                return bytes.size() >= count;
            },
            kWaitMs));
        return bytes;
    }

    PtyPair pty;
    QtSerialLink link;
    std::vector<int> events;
    std::vector<Bytes> received;
    bool readInHandler = false;
};

TEST_F(QtSerialLinkTest, EveryByteValuePassesBothWays)
{
    // Control characters a cooked terminal would act on (^C, LF, CR, XON,
    // XOFF, ^Z, DEL) and 0x00/0xFF are ordinary data on the sensor's line.
    const Bytes bytes = everyByteValue();
    openArmed(0);

    link.Output(bytes);
    EXPECT_EQ(readAtMaster(bytes.size()), bytes);

    ASSERT_TRUE(pty.write(bytes));
    ASSERT_TRUE(waitForBuffered(static_cast<int>(bytes.size())));
    EXPECT_EQ(link.Input(), bytes);
    EXPECT_EQ(link.InBufferCount(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(QtSerialLinkTest, NotifiesOnlyOnceTheThresholdIsBuffered)
{
    // A 21-byte register reply arriving whole, in halves, byte by byte and in
    // uneven pieces.
    const std::vector<std::vector<std::size_t>> chunkings = {
        {21}, {10, 11}, std::vector<std::size_t>(21, 1), {8, 8, 5}, {20, 1},
    };
    const Bytes reply = {0x01, 0x03, 0x10, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x03,
                         0x1A, 0x7F, 0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0xAB, 0xCD};
    readInHandler = true;
    ASSERT_TRUE(link.setPortOpen(true));
    for (const auto& chunking : chunkings) {
        SCOPED_TRACE(::testing::Message() << chunking.size() << " chunks");
        events.clear();
        received.clear();
        rv::ResetReceive(link);
        rv::Arm(link, static_cast<int>(reply.size()));

        std::size_t sent = 0;
        for (const std::size_t size : chunking) {
            ASSERT_TRUE(pty.write(std::span(reply).subspan(sent, size)));
            sent += size;
            if (sent < reply.size()) {
                ASSERT_TRUE(waitForReceived(sent));
                settle();
                EXPECT_TRUE(events.empty()) << "after " << sent << " bytes";
            }
        }
        ASSERT_TRUE(waitForEvents(1));
        settle();
        EXPECT_EQ(events, std::vector<int>{rv::kCommEventReceive});
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received.front(), reply);
        EXPECT_EQ(link.InBufferCount(), 0);
    }
}

// With an early-reply test set, a short reply it accepts is notified once
// as soon as it is in, and a reply that reaches the threshold still once,
// however paced: the wake-ups in between to ask the test raise nothing.
TEST_F(QtSerialLinkTest, EarlyReplyAndFullReplyAreEachNotifiedOnce)
{
    const Bytes exception = {0x01, 0x83, 0x04, 0x40, 0xF3};
    const Bytes reply = {0x01, 0x03, 0x10, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x03,
                         0x1A, 0x7F, 0x00, 0x00, 0x27, 0x10, 0x00, 0x00, 0xAB, 0xCD};
    const struct {
        const char* name;
        Bytes bytes;
        std::vector<std::size_t> chunking;
        // The buffered counts the test is asked about.
        std::vector<std::size_t> asked;
    } rows[] = {
        {"exception whole", exception, {5}, {5}},
        {"exception byte by byte", exception, std::vector<std::size_t>(5, 1), {5}},
        {"reply byte by byte", reply, std::vector<std::size_t>(21, 1), {5}},
        {"reply in uneven pieces", reply, {3, 4, 14}, {7}},
    };
    std::vector<std::size_t> asked;
    const rv::EarlyReplyTest endsWithException = [&](std::span<const std::uint8_t> bytes) {
        asked.push_back(bytes.size());
        return bytes.size() >= exception.size() && std::ranges::equal(bytes.last(exception.size()), exception);
    };
    readInHandler = true;
    ASSERT_TRUE(link.setPortOpen(true));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        received.clear();
        asked.clear();
        rv::ResetReceive(link);
        link.setEarlyReply(endsWithException);
        rv::Arm(link, static_cast<int>(reply.size()));

        std::size_t sent = 0;
        for (const std::size_t size : row.chunking) {
            ASSERT_TRUE(pty.write(std::span(row.bytes).subspan(sent, size)));
            sent += size;
            if (sent < row.bytes.size()) {
                ASSERT_TRUE(waitForReceived(sent));
                settle();
                EXPECT_TRUE(events.empty()) << "after " << sent << " bytes";
            }
        }
        ASSERT_TRUE(waitForEvents(1));
        settle();
        EXPECT_EQ(events, std::vector<int>{rv::kCommEventReceive});
        EXPECT_EQ(received, std::vector<Bytes>{row.bytes});
        EXPECT_EQ(asked, row.asked);
    }
}

// A reply begun is not looked at again before the line could have carried
// all but the last byte still missing: at 110 baud 8N1 (90.9 ms a
// character) the 16 bytes after the fifth wait in the driver for 1.36 s,
// however soon they come, and are then notified once.
TEST_F(QtSerialLinkTest, AReplyBegunIsHeldForTheLineTimeOfTheRest)
{
    ASSERT_TRUE(link.setSettings("110,N,8,1"));
    readInHandler = true;
    ASSERT_TRUE(link.setPortOpen(true));
    rv::ResetReceive(link);
    link.setEarlyReply([](std::span<const std::uint8_t>) { return false; });
    rv::Arm(link, 21);
    ASSERT_TRUE(pty.write(sequence(5)));
    ASSERT_TRUE(waitForBuffered(5));
    ASSERT_TRUE(pty.write(sequence(16, 5)));
    ASSERT_TRUE(waitForReceived(21));
    settle();
    EXPECT_EQ(link.InBufferCount(), 5);
    EXPECT_TRUE(events.empty());

    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events, std::vector<int>{rv::kCommEventReceive});
    EXPECT_EQ(received, std::vector<Bytes>{sequence(21)});
}

// The receive reset drops the test: the next request's short reply waits
// for the threshold unless that request sets its own.
TEST_F(QtSerialLinkTest, ReceiveResetDropsTheEarlyReplyTest)
{
    ASSERT_TRUE(link.setPortOpen(true));
    link.setEarlyReply([](std::span<const std::uint8_t>) { return true; });
    rv::ResetReceive(link);
    rv::Arm(link, 8);
    ASSERT_TRUE(pty.write({0x01, 0x86, 0x02, 0xC3, 0xA1}));
    ASSERT_TRUE(waitForReceived(5));
    settle();
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(pty.write({0x00, 0x00, 0x00}));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(link.Input().size(), 8u);
}

TEST_F(QtSerialLinkTest, NotifiesAgainWhileTheThresholdStaysMet)
{
    openArmed(4);
    ASSERT_TRUE(pty.write({1, 2, 3, 4}));
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_TRUE(pty.write({5}));
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events, (std::vector<int>{rv::kCommEventReceive, rv::kCommEventReceive}));
    EXPECT_EQ(link.Input(), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(QtSerialLinkTest, StaysSilentWhileThresholdIsZero)
{
    openArmed(0);
    ASSERT_TRUE(pty.write({0x01, 0x06, 0x0A, 0x00}));
    ASSERT_TRUE(waitForBuffered(4));
    settle();
    EXPECT_TRUE(events.empty());

    // Arming over bytes already buffered notifies, but from the event loop,
    // never inside the call that armed it.
    rv::Arm(link, 4);
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events, std::vector<int>{rv::kCommEventReceive});
    EXPECT_EQ(link.Input(), (Bytes{0x01, 0x06, 0x0A, 0x00}));
}

TEST_F(QtSerialLinkTest, ArmingAboveTheBufferedCountWaitsForTheRest)
{
    openArmed(0);
    ASSERT_TRUE(pty.write({1, 2, 3}));
    ASSERT_TRUE(waitForBuffered(3));
    rv::Arm(link, 5);
    settle();
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(pty.write({4, 5}));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(link.Input(), (Bytes{1, 2, 3, 4, 5}));
}

TEST_F(QtSerialLinkTest, ResetReceiveDiscardsWhatTheLinkHolds)
{
    openArmed(0);
    ASSERT_TRUE(pty.write({0xDE, 0xAD, 0xBE, 0xEF}));
    ASSERT_TRUE(waitForBuffered(4));

    rv::ResetReceive(link);
    EXPECT_EQ(link.InBufferCount(), 0);
    EXPECT_TRUE(link.Input().empty());

    rv::Arm(link, 2);
    ASSERT_TRUE(pty.write({0x01, 0x02}));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(link.Input(), (Bytes{0x01, 0x02}));
}

TEST_F(QtSerialLinkTest, ResetReceiveDiscardsWhatTheDriverHolds)
{
    openArmed(0);
    // A late reply sits in the terminal's queue; the event loop has not run,
    // so the link has not read it yet.
    ASSERT_TRUE(pty.write({0xDE, 0xAD, 0xBE, 0xEF}));
    const QDeadlineTimer deadline(kWaitMs);
    while (pty.pendingAtSlave() < 4 && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_EQ(pty.pendingAtSlave(), 4u);

    rv::ResetReceive(link);
    EXPECT_EQ(pty.pendingAtSlave(), 0u);
    rv::Arm(link, 1);
    ASSERT_TRUE(pty.write({0x55}));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(link.Input(), Bytes{0x55});
}

TEST_F(QtSerialLinkTest, ResetReceiveOnAClosedPortDoesNothing)
{
    rv::ResetReceive(link);
    EXPECT_FALSE(link.PortOpen());
    EXPECT_EQ(link.InBufferCount(), 0);
    EXPECT_EQ(link.RThreshold(), 0);
    settle();
    EXPECT_TRUE(events.empty());
}

TEST_F(QtSerialLinkTest, DropsWhatOverflowsTheReceiveBuffer)
{
    openArmed(0);
    const Bytes full = sequence(rv::kInBufferSize, 7);
    ASSERT_TRUE(pty.write(full));
    ASSERT_TRUE(waitForBuffered(static_cast<int>(full.size())));
    EXPECT_TRUE(events.empty());

    ASSERT_TRUE(pty.write({0xEE, 0xEE}));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(events.front(), rv::kCommEventRxOver);
    EXPECT_EQ(link.InBufferCount(), static_cast<int>(rv::kInBufferSize));
    EXPECT_EQ(link.Input(), full);
}

TEST_F(QtSerialLinkTest, InputLenLimitsARead)
{
    openArmed(0);
    ASSERT_TRUE(pty.write({1, 2, 3}));
    ASSERT_TRUE(waitForBuffered(3));
    link.setInputLen(2);
    EXPECT_EQ(link.Input(), (Bytes{1, 2}));
    link.setInputLen(0);
    EXPECT_EQ(link.Input(), Bytes{3});
}

TEST_F(QtSerialLinkTest, OpenAndCloseAreIdempotent)
{
    ASSERT_TRUE(link.setPortOpen(true));
    EXPECT_TRUE(link.setPortOpen(true));
    EXPECT_TRUE(link.PortOpen());
    EXPECT_TRUE(link.setPortOpen(false));
    EXPECT_TRUE(link.setPortOpen(false));
    EXPECT_FALSE(link.PortOpen());
    ASSERT_TRUE(link.setPortOpen(true));
    link.Output(Bytes{0x42});
    EXPECT_EQ(readAtMaster(1), Bytes{0x42});
}

TEST_F(QtSerialLinkTest, ClosingDiscardsBufferedBytes)
{
    openArmed(0);
    ASSERT_TRUE(pty.write({1, 2, 3}));
    ASSERT_TRUE(waitForBuffered(3));
    link.setPortOpen(false);
    EXPECT_EQ(link.InBufferCount(), 0);
    EXPECT_TRUE(link.Input().empty());
}

TEST_F(QtSerialLinkTest, OutputOnAClosedPortSendsNothing)
{
    link.Output(Bytes{0x01, 0x03});
    ASSERT_TRUE(link.setPortOpen(true));
    link.Output(Bytes{0x09});
    EXPECT_EQ(readAtMaster(1), Bytes{0x09});
}

TEST_F(QtSerialLinkTest, MissingPortFailsToOpen)
{
    qputenv(kPortVariable, "/dev/rv7316e-no-such-port");
    EXPECT_FALSE(link.setPortOpen(true));
    EXPECT_FALSE(link.PortOpen());

    // A COM number beyond the ports the system lists, with no override.
    const int unlisted = static_cast<int>(QSerialPortInfo::availablePorts().size()) + 1;
    QtSerialLink other;
    other.setCommPort(unlisted);
    qunsetenv(("RV7316E_COM" + std::to_string(unlisted)).c_str());
    EXPECT_FALSE(other.setPortOpen(true));
    EXPECT_FALSE(other.PortOpen());
    settle();
    EXPECT_TRUE(events.empty());
}

TEST_F(QtSerialLinkTest, PortInUseFailsToOpen)
{
    ASSERT_TRUE(link.setPortOpen(true));
    QtSerialLink second;
    second.setCommPort(kPort);
    EXPECT_FALSE(second.setPortOpen(true));
    EXPECT_FALSE(second.PortOpen());

    // The first link keeps working, and the port is free once it closes.
    link.Output(Bytes{0x5A});
    EXPECT_EQ(readAtMaster(1), Bytes{0x5A});
    link.setPortOpen(false);
    EXPECT_TRUE(second.setPortOpen(true));
}

TEST_F(QtSerialLinkTest, VanishedDeviceClosesThePortAndNotifiesOnce)
{
    openArmed(1);
    pty.closeMaster();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_FALSE(link.PortOpen());

    // A burst of errors from a hung-up terminal would show as more
    // notifications or as timers starved of the event loop.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    EXPECT_TRUE(QTest::qWaitFor([&ticks] { return ticks >= 10; }, kWaitMs));
    EXPECT_EQ(events, std::vector<int>{rv::kCommEventDeviceLost});
    EXPECT_FALSE(link.PortOpen());
    EXPECT_EQ(link.InBufferCount(), 0);
    EXPECT_TRUE(link.setPortOpen(false));
}

TEST_F(QtSerialLinkTest, VanishedDeviceWhileBytesArePending)
{
    readInHandler = true;
    openArmed(10);
    ASSERT_TRUE(pty.write({1, 2, 3}));
    ASSERT_TRUE(waitForReceived(3));
    pty.closeMaster();
    ASSERT_TRUE(waitForEvents(1));
    settle();
    EXPECT_EQ(events, std::vector<int>{rv::kCommEventDeviceLost});
    EXPECT_FALSE(link.PortOpen());
}

#ifdef __linux__
// The terminal's VMIN: how many queued bytes it takes to wake the link.
class WakeCountOnPty : public QtSerialLinkTest {
protected:
    int wakeCount() const
    {
        termios tio{};
        tcgetattr(pty.slaveFd(), &tio);
        return tio.c_cc[VMIN];
    }
};

TEST_F(WakeCountOnPty, FollowsEveryArmingAndTheReset)
{
    // Rows in the order the console arms: a full read, the address read, a
    // re-arm for the bytes still missing, thresholds beyond what VMIN holds.
    const struct {
        int threshold;
        int expected;
    } rows[] = {
        {21, 21}, {8, 8}, {3, 3}, {1, 1}, {0, 1}, {255, 255}, {300, 255}, {2, 2},
    };
    ASSERT_TRUE(link.setPortOpen(true));
    EXPECT_EQ(wakeCount(), 1);
    for (const auto& row : rows) {
        rv::Arm(link, row.threshold);
        EXPECT_EQ(wakeCount(), row.expected) << "armed " << row.threshold;
        rv::ResetReceive(link);
        EXPECT_EQ(wakeCount(), 1) << "reset after " << row.threshold;
    }
}

TEST_F(WakeCountOnPty, CountsOnlyTheBytesStillMissing)
{
    openArmed(0);
    ASSERT_TRUE(pty.write({1, 2, 3}));
    ASSERT_TRUE(waitForBuffered(3));
    rv::Arm(link, 21);
    EXPECT_EQ(wakeCount(), 18);
    // Once the threshold is met, every further byte notifies again.
    ASSERT_TRUE(pty.write(sequence(18, 4)));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(wakeCount(), 1);
    EXPECT_EQ(link.Input(), sequence(21, 1));
    EXPECT_EQ(wakeCount(), 21);
}

TEST_F(WakeCountOnPty, SurvivesNewSettingsAndReopening)
{
    link.setRThreshold(21);
    ASSERT_TRUE(link.setPortOpen(true));
    EXPECT_EQ(wakeCount(), 21);
    ASSERT_TRUE(link.setSettings("4800,O,8,1"));
    EXPECT_EQ(wakeCount(), 21);
    EXPECT_FALSE(link.setSettings("19200,N,9,1"));
    EXPECT_EQ(wakeCount(), 21);
    link.setPortOpen(false);
    ASSERT_TRUE(link.setPortOpen(true));
    EXPECT_EQ(wakeCount(), 21);
    // The line itself still works at the new settings.
    ASSERT_TRUE(pty.write(sequence(21)));
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(link.Input(), sequence(21));
}

TEST_F(WakeCountOnPty, RepliesLongerOrShorterThanArmed)
{
    readInHandler = true;
    ASSERT_TRUE(link.setPortOpen(true));

    // Longer, in one piece: the whole reply comes with the notification.
    rv::ResetReceive(link);
    rv::Arm(link, 5);
    ASSERT_TRUE(pty.write(sequence(7)));
    ASSERT_TRUE(waitForEvents(1));
    settle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.back(), sequence(7));

    // Longer, byte by byte: the tail waits below the threshold, as it would
    // in the link's buffer, until a re-arm for the bytes still missing.
    events.clear();
    received.clear();
    rv::ResetReceive(link);
    rv::Arm(link, 5);
    for (std::uint8_t byte = 0; byte < 7; ++byte) {
        ASSERT_TRUE(pty.write({byte}));
        if (byte == 4)
            ASSERT_TRUE(waitForEvents(1));
        else
            ASSERT_TRUE(waitForReceived(byte < 4 ? byte + 1u : byte - 4u));
    }
    settle();
    EXPECT_EQ(events.size(), 1u);
    rv::Arm(link, 2);
    ASSERT_TRUE(waitForEvents(2));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], sequence(5));
    EXPECT_EQ(received[1], sequence(2, 5));

    // Shorter: nothing is notified, and the next command's reset discards
    // what waits in the terminal, so its own reply is not held up.
    events.clear();
    received.clear();
    rv::ResetReceive(link);
    rv::Arm(link, 21);
    ASSERT_TRUE(pty.write(sequence(5, 0xA0)));
    ASSERT_TRUE(waitForReceived(5));
    settle();
    EXPECT_TRUE(events.empty());
    rv::ResetReceive(link);
    EXPECT_EQ(pty.pendingAtSlave(), 0u);
    EXPECT_EQ(link.InBufferCount(), 0);
    rv::Arm(link, 2);
    ASSERT_TRUE(pty.write({0x01, 0x02}));
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front(), (Bytes{0x01, 0x02}));
}
#endif

class LineSettingsOnPty : public QtSerialLinkTest {
protected:
    termios applied() const
    {
        termios tio{};
        tcgetattr(pty.slaveFd(), &tio);
        return tio;
    }
};

TEST_F(LineSettingsOnPty, SettingsFromBeforeOpenApplyAtOpen)
{
    // A pty keeps the rate, the parity sense and the stop bits it is given
    // but always reads back as 8 data bits without parity enabled, so those
    // two are not visible here.
    ASSERT_TRUE(link.setSettings("19200,O,7,2"));
    ASSERT_TRUE(link.setPortOpen(true));
    const termios tio = applied();
    EXPECT_EQ(cfgetispeed(&tio), B19200);
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    EXPECT_TRUE(tio.c_cflag & PARODD);
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF));
}

TEST_F(LineSettingsOnPty, MalformedSettingsAreRefusedWhole)
{
    ASSERT_TRUE(link.setPortOpen(true));
    ASSERT_TRUE(link.setSettings("4800,O,8,1"));
    const char* malformed[] = {"9600,N,9,1", "9600,X,8,1", "9600,N,8", "abc,E,7,2", "19200,E,7,3"};
    for (const char* text : malformed) {
        EXPECT_FALSE(link.setSettings(text)) << text;
        EXPECT_EQ(link.Settings(), "4800,O,8,1") << text;
        const termios tio = applied();
        EXPECT_EQ(cfgetispeed(&tio), B4800) << text;
        EXPECT_TRUE(tio.c_cflag & PARODD) << text;
        EXPECT_FALSE(tio.c_cflag & CSTOPB) << text;
    }

    // Closed, a malformed text is refused just the same.
    link.setPortOpen(false);
    EXPECT_FALSE(link.setSettings("9600,N,8,1,"));
    EXPECT_EQ(link.Settings(), "4800,O,8,1");
}

TEST_F(LineSettingsOnPty, StartUpConfigurationLeavesTheLineAt9600N81)
{
    ASSERT_TRUE(link.setSettings("4800,O,7,2"));
    rv::ConfigureAtStartup(link, 9600);
    EXPECT_EQ(link.CommPort(), 1);
    EXPECT_EQ(link.Settings(), "9600,N,8,1");
    link.setCommPort(kPort);
    ASSERT_TRUE(link.setPortOpen(true));
    const termios tio = applied();
    EXPECT_EQ(cfgetispeed(&tio), B9600);
    EXPECT_FALSE(tio.c_cflag & PARODD);
    EXPECT_FALSE(tio.c_cflag & CSTOPB);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

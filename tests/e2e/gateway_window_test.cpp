// The window with COM1 mapped to a gateway (RV7316E_COM1=tcp://... or
// mbtcp://...), over the real Qt link: it reads, writes and shows the hex as
// over a serial port, a gateway gone is a lost device that comes back by
// itself, and connecting to one that never answers never stalls the window.

#include "sim_window_fixture.h"

#include "console/console_texts.h"
#include "console/qstring_conversion.h"
#include "framing/hex_text.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace rv::testing {
namespace {

constexpr int kPollIntervalMs = 100;

class GatewayWindowTest : public SimWindowTest, public ::testing::WithParamInterface<std::string> {
protected:
    void startGateway(std::vector<std::string> options, const std::string& port = "0")
    {
        options.insert(options.begin(), {GetParam(), "127.0.0.1:" + port});
        startSim(options);
    }

    std::string gatewayPort() const
    {
        const std::string& url = sim->devicePath();
        return url.substr(url.rfind(':') + 1);
    }

    void readOnce()
    {
        click("comDoOnce");
        ASSERT_TRUE(waitFor([&] { return window.frontStatusImage() == QStringLiteral("imgConnected"); }));
    }
};

TEST_P(GatewayWindowTest, ReadShowsTheSensorsBytesAsOnASerialLine)
{
    startGateway({});
    startUp();
    readOnce();
    EXPECT_EQ(plainText("txtCommand"), QStringLiteral("01 03 00 00 00 08 44 0C 00 "));
    EXPECT_EQ(lineText("txtValue_0"), QStringLiteral("34.56"));
    EXPECT_EQ(lineText("txtValue_3"), QStringLiteral("-1.23"));
    const auto log = replies();
    ASSERT_EQ(log.size(), 1u);
    // Over Modbus TCP too: the RTU frame the sensor sent, CRC and all.
    EXPECT_EQ(plainText("txtState"), toQString(ReplyText(log.front().reply)));
    EXPECT_EQ(labelText("lblErrCounter"), QStringLiteral("1"));
    EXPECT_TRUE(boxes.boxes().empty());
}

// A reply cut into one-byte segments is notified once, as a paced reply on
// a serial line is; one behind line garbage shows the same values.
TEST_P(GatewayWindowTest, SplitOrNoisyReplyShowsTheSameValues)
{
    for (const std::vector<std::string>& fault :
         {std::vector<std::string>{"--split-gap", "2"}, std::vector<std::string>{"--garbage", "3"}}) {
        SCOPED_TRACE(fault.front());
        sim.reset();
        startGateway(fault);
        startUp();
        const int before = labelText("lblErrCounter").toInt();
        readOnce();
        EXPECT_EQ(lineText("txtValue_0"), QStringLiteral("34.56"));
        EXPECT_EQ(lineText("txtValue_7"), QStringLiteral("750"));
        if (fault.front() == "--split-gap") {
            EXPECT_EQ(labelText("lblErrCounter").toInt(), before + 1);
        }
    }
}

TEST_P(GatewayWindowTest, SettingWriteAndAddressRead)
{
    startGateway({"--address", "7"});
    startUp();
    setLineText("txtValue_3", QStringLiteral("-2.5"));
    click("cmdSet_1");
    ASSERT_TRUE(waitFor([&] { return !plainText("txtState").isEmpty(); }));
    EXPECT_EQ(plainText("txtState").trimmed(), plainText("txtCommand").trimmed()) << "the write's echo";

    click("cmdReadAdd");
    ASSERT_TRUE(waitFor([&] { return lineText("txtStationID") == QStringLiteral("7"); }))
        << plainText("txtState").toStdString();
    setLineText("txtValue_3", QString());
    readOnce();
    EXPECT_EQ(lineText("txtValue_3"), QStringLiteral("-2.50"));
    EXPECT_TRUE(boxes.boxes().empty());
}

// Over Modbus TCP the new address is the next request's unit id: the sensor
// answers there, and the hex shows the RTU frame of the new station.
TEST_P(GatewayWindowTest, AddressChangeThenReadAtTheNewAddress)
{
    startGateway({});
    startUp();
    setLineText("txtSetID_0", QStringLiteral("1"));
    setLineText("txtSetID_1", QStringLiteral("5"));
    click("cmdChangeID");
    ASSERT_TRUE(waitFor([&] { return lineText("txtStationID") == QStringLiteral("5"); }))
        << plainText("txtState").toStdString();
    readOnce();
    EXPECT_TRUE(plainText("txtCommand").startsWith(QStringLiteral("05 03 00 00 00 08 ")));
    EXPECT_EQ(lineText("txtValue_0"), QStringLiteral("34.56"));
    const auto log = replies();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().station, 5);
    EXPECT_EQ(plainText("txtState"), toQString(ReplyText(log.back().reply)));
    EXPECT_TRUE(boxes.boxes().empty());
}

// The gateway goes while polling: the closed port is said once and the
// image turns red; the attempts to reach it again raise nothing (the counter
// stays), and when a listener is back on its port polling resumes.
TEST_P(GatewayWindowTest, GatewayGoneIsALostDeviceThatComesBack)
{
    startGateway({"--vanish-after", "3"});
    const std::string port = gatewayPort();
    startUp();
    startPolling(kPollIntervalMs);
    ASSERT_TRUE(waitFor([&] { return !boxes.boxes().empty(); }));
    const RecordingMessageBoxes::Box closedPort{QString(), toQString(texts::kPortNotOpen)};
    EXPECT_EQ(boxes.boxes(), std::vector{closedPort});
    EXPECT_EQ(window.frontStatusImage(), QStringLiteral("imgNotConnected"));
    EXPECT_TRUE(window.reconnecting());
    EXPECT_EQ(sim->waitForExit(std::chrono::seconds(5)), 0);

    const QString events = labelText("lblErrCounter");
    QTimer probe;
    probe.setSingleShot(true);
    probe.start(1000);  // four reconnection attempts, refused
    ASSERT_TRUE(waitFor([&] { return !probe.isActive(); }));
    EXPECT_EQ(labelText("lblErrCounter"), events) << "failed attempts raise nothing";
    EXPECT_FALSE(link.PortOpen());
    EXPECT_TRUE(window.reconnecting());

    const std::size_t answered = replies().size();
    startGateway({}, port);
    EXPECT_TRUE(waitFor([&] { return window.variables().PortReady && link.PortOpen(); }));
    EXPECT_FALSE(window.reconnecting());
    EXPECT_TRUE(waitFor([&] { return replies().size() >= answered + 2; })) << "polling did not resume";
    click("cmdStopOnce");
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Gateways, GatewayWindowTest, ::testing::Values("--tcp-listen", "--mbtcp-listen"),
                         [](const auto& row) {
                             return std::string(row.param == "--tcp-listen" ? "RtuOverTcp" : "ModbusTcp");
                         });

// A loopback listener that never accepts, its one-place queue filled: the
// kernel drops every further SYN, so a connection to it neither succeeds nor
// is refused. This is an address that never answers, without a network or
// a firewall rule.
class SilentListener {
public:
    SilentListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listener, 0), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Backlog 0 still queues one connection: these fill the queue.
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~SilentListener()
    {
        for (const int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    std::array<int, 3> m_fillers{};
    std::uint16_t m_port = 0;
};

using GatewayConnectTest = SimWindowTest;

// A malformed address in RV7316E_COM1 fails the open as a missing port
// does: the read that finds the port closed says so, in its one box.
TEST_F(GatewayConnectTest, MalformedAddressIsAPortThatDoesNotOpen)
{
    pointCom(1, "tcp://192.168.1.20");
    startUp();
    EXPECT_FALSE(link.PortOpen());
    click("comDoOnce");
    const RecordingMessageBoxes::Box closedPort{QString(), toQString(texts::kPortNotOpen)};
    EXPECT_EQ(boxes.boxes(), std::vector{closedPort});
    EXPECT_EQ(window.frontStatusImage(), QStringLiteral("imgNotConnected"));
}

TEST_F(GatewayConnectTest, GatewayThatNeverAnswersNeverStallsTheWindow)
{
    const SilentListener silent;
    pointCom(1, "mbtcp://127.0.0.1:" + std::to_string(silent.port()));
    // The event loop's longest pause, seen by a timer that wants to run
    // every 10 ms.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    beat.start();

    startUp();
    EXPECT_TRUE(link.PortOpen()) << "open while it connects";
    startPolling(kPollIntervalMs);
    // Within the connect timeout and a margin, the gateway counts as lost.
    ASSERT_TRUE(waitFor([&] { return window.reconnecting(); }, 6000));
    EXPECT_EQ(window.frontStatusImage(), QStringLiteral("imgNotConnected"));
    const qint64 connecting = clock.elapsed();
    EXPECT_GE(connecting, 2500) << "gave up before the connect timeout";
    RecordProperty("longest_stall_ms", static_cast<int>(longest));
    // A blocking connect would hold the loop for the whole 3 s timeout.
    EXPECT_LT(longest, 1000) << "the event loop stalled for " << longest << " ms";
    click("cmdStopOnce");
}

}  // namespace
}  // namespace rv::testing

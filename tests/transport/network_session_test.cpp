// The port session over a gateway, against a gateway the test plays on a
// loopback socket (QTcpServer): connecting without waiting, the wake count
// as the socket's low-water mark, the Modbus TCP translation both ways, and
// every way the connection can end as one loss.

#include "transport/port_session.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

namespace {

using rv::OpenFailure;
using rv::PortName;
using rv::PortSession;

// An upper limit, not a pause: the waits end as soon as their condition holds.
constexpr int kWaitMs = 5000;

PortName gateway(const std::string& scheme, quint16 port)
{
    return rv::parsePortName(scheme + "://127.0.0.1:" + std::to_string(port));
}

QByteArray bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

class NetworkSession : public ::testing::Test {
protected:
    // No port is given, so the system picks a free one and parallel runs do not collide.
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost)); }

    // Opens the session on the test's gateway and waits for both ends.
    void connect(const std::string& scheme)
    {
        // Set up before open, so that an early connected() is not missed.
        QSignalSpy connected(&session, &PortSession::connected);
        ASSERT_EQ(session.open(gateway(scheme, server.serverPort()), {}).failure, OpenFailure::None);
        ASSERT_TRUE(server.waitForNewConnection(kWaitMs));
        peer.reset(server.nextPendingConnection());
        // The count is checked first because wait() returns true only for a further signal, and
        // the one expected may have come already.
        ASSERT_TRUE(connected.count() == 1 || connected.wait(kWaitMs));
    }

    QByteArray peerReads(qsizetype count)
    {
        QByteArray got;
        // The result is dropped on purpose: after a timeout the bytes so far are returned, and the
        // caller's comparison shows what is missing.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                got += peer->readAll();
                return got.size() >= count;
            },
            kWaitMs));
        return got;
    }

    QTcpServer server;
    PortSession session;
    // Declared after server and so destroyed before it. The socket is a child of the server, which
    // would otherwise delete it first and leave this pointer to delete it again.
    std::unique_ptr<QTcpSocket> peer;
};

TEST_F(NetworkSession, OpensAtOnceAndSendsTheLastRequestWrittenMeanwhile)
{
    QSignalSpy connected(&session, &PortSession::connected);
    const rv::PortOpenResult result = session.open(gateway("tcp", server.serverPort()), {});
    ASSERT_EQ(result.failure, OpenFailure::None);
    EXPECT_EQ(result.device, "tcp://127.0.0.1:" + std::to_string(server.serverPort()));
    // No event has been processed since open, so the session must count as open while it is still
    // connecting.
    EXPECT_TRUE(session.isOpen());
    EXPECT_TRUE(session.connecting());
    // The first request's time has passed when the second is written: only
    // the second leaves.
    const QByteArray stale = bytes("070300000008450A00");
    session.write(std::span(reinterpret_cast<const std::uint8_t*>(stale.constData()), 9));
    // Nine bytes: address 01, function 03, start 0000, count 0008, checksum 440C and a final 00.
    // The stale one differs in its address, 07, and its checksum.
    const QByteArray request = bytes("010300000008440C00");
    session.write(std::span(reinterpret_cast<const std::uint8_t*>(request.constData()), 9));
    ASSERT_TRUE(server.waitForNewConnection(kWaitMs));
    peer.reset(server.nextPendingConnection());
    ASSERT_TRUE(connected.count() == 1 || connected.wait(kWaitMs));
    EXPECT_FALSE(session.connecting());
    EXPECT_EQ(peerReads(9), request) << "the bytes as written, filler and all";
    // Gives a wrongly sent stale request time to arrive after the right one; peerReads stops once
    // it has nine bytes.
    QTest::qWait(50);
    EXPECT_TRUE(peer->readAll().isEmpty()) << "the stale request went too";
}

TEST_F(NetworkSession, WakeCountHoldsBytesInTheKernelAsVminDoes)
{
    connect("tcp");
    session.setWakeCount(5);
    QSignalSpy ready(&session, &PortSession::readyRead);
    peer->write(bytes("010302"));
    peer->flush();
    // Waits until the three bytes have reached this end, so that the silence checked next comes
    // from the count of 5 and not from bytes still on their way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.waitingInDriver() == 3; }, kWaitMs));
    EXPECT_FALSE(ready.wait(100)) << "woken short of the count";
    // Two more bytes make five and reach the count; the read then returns both pieces as one.
    peer->write(bytes("0064"));
    peer->flush();
    ASSERT_TRUE(ready.wait(kWaitMs));
    EXPECT_EQ(session.readAll(), bytes("0103020064"));
}

TEST_F(NetworkSession, ModbusTcpTranslatesBothWays)
{
    connect("mbtcp");
    const QByteArray request = bytes("010300000001840A00");
    session.write(std::span(reinterpret_cast<const std::uint8_t*>(request.constData()), 9));
    // The checksum 840A and the final 00 are gone. In front stand transaction 0001, protocol 0000
    // and length 0006, which covers unit 01 and the five bytes 0300000001: twelve bytes in all.
    EXPECT_EQ(peerReads(12), bytes("000100000006010300000001"));
    QSignalSpy ready(&session, &PortSession::readyRead);
    // A stale transaction first, then the reply, in two segments.
    peer->write(bytes("000000000005010302006500010000"));
    // This segment holds a whole answer to transaction 0, with value 0065, and then the first four
    // header bytes of transaction 1.
    peer->flush();
    // Runs the event loop so the first segment can be handled by itself, with the second header
    // cut in the middle.
    QTest::qWait(20);
    // Completes that header with length 0005 and brings the five-byte body.
    peer->write(bytes("00050103020064"));
    peer->flush();
    ASSERT_TRUE(ready.wait(kWaitMs));
    // The body of transaction 1 with the checksum B9AF added; value 0065 of the stale answer must
    // not show up.
    EXPECT_EQ(session.readAll(), bytes("0103020064B9AF"));
}

TEST_F(NetworkSession, GatewayClosingIsOneLoss)
{
    connect("tcp");
    QSignalSpy lost(&session, &PortSession::lost);
    peer->close();
    ASSERT_TRUE(lost.wait(kWaitMs));
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(session.lostError(), "the gateway closed the connection");
    // Leaves time for a second loss signal, which the count below would reveal.
    QTest::qWait(100);
    EXPECT_EQ(lost.count(), 1);
}

TEST_F(NetworkSession, RefusedConnectionIsOneLoss)
{
    // Read before close(), after which serverPort() returns 0. Once closed, the port has no
    // listener and a connection to it is refused.
    const quint16 port = server.serverPort();
    server.close();
    QSignalSpy lost(&session, &PortSession::lost);
    // Opening still succeeds, since the connection is made in the background; the refusal arrives
    // later as lost().
    ASSERT_EQ(session.open(gateway("mbtcp", port), {}).failure, OpenFailure::None);
    ASSERT_TRUE(lost.wait(kWaitMs));
    EXPECT_FALSE(session.isOpen());
    EXPECT_FALSE(session.connecting());
    EXPECT_EQ(session.lostError(), "cannot connect: Connection refused");
}

TEST_F(NetworkSession, MalformedAddressInTheComVariableIsRefused)
{
    qputenv("RV7316E_COM9", "mbtcp://[::1");
    // COM port 9 takes its address from the variable set above. The missing bracket is reported by
    // open itself, not as a later loss.
    const rv::PortOpenResult result = session.open({PortName::Kind::Com, 9}, {});
    // Removed before the checks, so the setting does not reach other tests in this process.
    qunsetenv("RV7316E_COM9");
    EXPECT_EQ(result.failure, OpenFailure::BadAddress);
    EXPECT_EQ(result.detail, "the IPv6 address has no closing ']'");
    EXPECT_FALSE(session.isOpen());
}

}  // namespace

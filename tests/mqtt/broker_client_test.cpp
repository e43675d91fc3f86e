// BrokerClient against a broker played here on loopback (QTcpServer) with
// short time limits: each way a broker can fail, named in the client's own
// words with the kind of failure, and a broker that takes what it is given
// proving the connection.

#include "mqtt/broker_client.h"

#include "event_wait.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using rv::mqtt::BrokerClient;
using rv::mqtt::BrokerFailure;
using namespace std::chrono_literals;

// The packet type 0x20, two bytes to follow, no flags, and return code 0 for accepted. The length
// 4 must be given: without it the array would end at the first zero byte, after two.
const QByteArray kAccepted("\x20\x02\x00\x00", 4);

// Answers CONNECT with connack (nothing when empty) followed by after,
// PINGREQ with PINGRESP, and a QoS 1 PUBLISH with its PUBACK when told.
class FakeBroker : public QObject {
public:
    FakeBroker(QByteArray connack, QByteArray after, bool acknowledge)
        : m_connack(std::move(connack)), m_after(std::move(after)), m_acknowledge(acknowledge)
    {
        // No port is given, so the system picks a free one and port() tells which.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                // One buffer for each connection, kept alive by the slot that holds it: a read may
                // end in the middle of a packet or bring several, so bytes wait here until take()
                // finds a whole one.
                auto buffer = std::make_shared<QByteArray>();
                connect(peer, &QTcpSocket::readyRead, peer, [this, peer, buffer] {
                    buffer->append(peer->readAll());
                    while (const std::optional<std::pair<char, QByteArray>> packet = take(*buffer))
                        answer(*peer, packet->first, packet->second);
                });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // The topics of the PUBLISH packets received, in order.
    const std::vector<QByteArray>& topics() const { return m_topics; }
    bool sawDisconnect() const { return m_sawDisconnect; }

private:
    // One whole packet off the front of buffer: its first byte and body.
    static std::optional<std::pair<char, QByteArray>> take(QByteArray& buffer)
    {
        // The length after the first byte comes seven bits a byte, lowest first, with the high bit
        // set while more follow: 0x80 0x01 gives 0 + (1 << 7) = 128. The loop leaves at on the
        // last length byte, so the body starts one further.
        int length = 0;
        int shift = 0;
        qsizetype at = 1;
        for (;; ++at) {
            if (at >= buffer.size())
                return std::nullopt;
            length += (buffer[at] & 0x7F) << shift;
            shift += 7;
            if (!(buffer[at] & 0x80))
                break;
        }
        // The body is not all in yet. Nothing has been removed, so the next read starts over from
        // the packet's first byte.
        if (buffer.size() < at + 1 + length)
            return std::nullopt;
        std::pair<char, QByteArray> packet{buffer[0], buffer.mid(at + 1, length)};
        buffer.remove(0, at + 1 + length);
        return packet;
    }

    void answer(QTcpSocket& peer, char head, const QByteArray& body)
    {
        // The high half of the first byte is the packet's type. The low half is flags, where a
        // PUBLISH keeps its QoS in the bits 0x06, so 0x02 there means QoS 1.
        const auto kind = static_cast<unsigned char>(head) & 0xF0;
        // A PUBLISH body begins with the topic's length in two bytes, high one first: 0x00 0x0C
        // before test/reading. The bytes are made unsigned since a char of 0x80 or more may be
        // negative.
        if (kind == 0x30)
            m_topics.push_back(body.mid(2, (static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1])));
        if (kind == 0xE0)
            m_sawDisconnect = true;
        // Both parts go out in one write, so the client may read them together. With no connack
        // neither is sent and the connection just stays open.
        if (kind == 0x10 && !m_connack.isEmpty()) {
            peer.write(m_connack + m_after);
        } else if (kind == 0xC0) {
            peer.write(QByteArray("\xd0\x00", 2));
        } else if (kind == 0x30 && (head & 0x06) == 0x02 && m_acknowledge) {
            // The message id follows the topic.
            const int topicLength = (static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1]);
            // A PUBACK repeats the message id so that the sender can tell which message it is for.
            // After test/reading, 12 bytes long, the id is at bytes 14 and 15 of the body.
            peer.write(QByteArray("\x40\x02", 2) + body.mid(2 + topicLength, 2));
        }
    }

    QTcpServer m_server;
    QByteArray m_connack;
    QByteArray m_after;
    bool m_acknowledge;
    std::vector<QByteArray> m_topics;
    bool m_sawDisconnect = false;
};

struct Seen {
    int connects = 0;
    int deliverings = 0;
    std::optional<std::pair<std::string, BrokerFailure>> lost;
};

// A client with 1 s limits that publishes one QoS 1 message on connect;
// what happened until the first loss or within seconds.
Seen RunAgainst(FakeBroker& broker, std::chrono::milliseconds within)
{
    rv::mqtt::BrokerSettings settings;
    settings.url.host = "127.0.0.1";
    settings.url.port = broker.port();
    settings.clientId = "broker-client-test";
    settings.willTopic = "test/status";
    // The rows of BrokerFails expect these limits in the client's words, as "for 1 s"; change them
    // together.
    settings.acknowledgeTimeout = 1000ms;
    settings.connectTimeout = 1000ms;
    BrokerClient client(settings);
    Seen run;
    QObject::connect(&client, &BrokerClient::connected, [&] {
        ++run.connects;
        client.publish("test/reading", "1", 1, false);
    });
    QObject::connect(&client, &BrokerClient::delivering, [&] { ++run.deliverings; });
    QObject::connect(&client, &BrokerClient::disconnected, [&](const QString& reason, BrokerFailure failure) {
        // The first loss is the one under test; a later one must not replace it.
        if (!run.lost)
            run.lost = {reason.toStdString(), failure};
    });
    client.start();
    // Returns at the first loss, or runs for the whole of within when there is none.
    rv::testing::PumpUntil([&] { return run.lost.has_value(); }, static_cast<int>(within.count()));
    client.finish("test/status", "offline", 0ms, [] {});
    return run;
}

struct FailureRow {
    const char* name;
    QByteArray connack;
    QByteArray after;
    // Compared whole, so a change in the client's wording fails the row.
    std::string reason;
    BrokerFailure failure;
    // Whether connected() came first; none: either (garbage read with the
    // CONNACK in one go ends the connection before it is told).
    std::optional<bool> connects;
};

class BrokerFails : public ::testing::TestWithParam<FailureRow> {};

TEST_P(BrokerFails, IsNamedAndNeverDelivering)
{
    const FailureRow& row = GetParam();
    // Never acknowledges a PUBLISH, which is why no row may see delivering().
    FakeBroker broker(row.connack, row.after, false);
    const Seen run = RunAgainst(broker, 5000ms);
    ASSERT_TRUE(run.lost) << "no failure within 5 s";
    EXPECT_EQ(run.lost->first, row.reason);
    EXPECT_EQ(run.lost->second, row.failure);
    if (row.connects) {
        EXPECT_EQ(run.connects, *row.connects ? 1 : 0);
    }
    EXPECT_EQ(run.deliverings, 0);
}

// The bytes behind the rows: a CONNACK has exactly two bytes after its length, so a length of 3 is
// wrong; 0x30 is a PUBLISH where the CONNACK should be; type 0 is reserved in MQTT 3.1.1. In the
// last byte of a CONNACK, 4 refuses the user name or password and 5 the client's authorisation.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokerFails,
    ::testing::Values(
        FailureRow{"TakesNothing", kAccepted, {}, "the broker acknowledged nothing for 1 s", BrokerFailure::Unreachable,
                   true},
        FailureRow{"NeverAnswersTheConnect", {}, {}, "the broker did not answer the connect for 1 s",
                   BrokerFailure::Unreachable, false},
        FailureRow{"ConnackTooLong", QByteArray("\x20\x03\x00\x00\x00", 5), {},
                   "the broker sent a malformed reply (not an MQTT 3.1.1 CONNACK)", BrokerFailure::Protocol, false},
        FailureRow{"PublishBeforeConnack", QByteArray("\x30\x02\x00\x00", 4), {},
                   "the broker sent a malformed reply (not an MQTT 3.1.1 CONNACK)", BrokerFailure::Protocol, false},
        FailureRow{"GarbageAfterConnack", kAccepted, QByteArray("\x00\x05hello", 7), "the broker sent a malformed reply",
                   BrokerFailure::Protocol, std::nullopt},
        FailureRow{"RefusesThisClient", QByteArray("\x20\x02\x00\x05", 4), {},
                   "the broker refused the login: not authorised", BrokerFailure::NotAuthorized, false},
        FailureRow{"RefusesThePassword", QByteArray("\x20\x02\x00\x04", 4), {},
                   "the broker refused the login: bad user name or password", BrokerFailure::BadCredentials, false}),
    [](const ::testing::TestParamInfo<FailureRow>& row) { return row.param.name; });

TEST(BrokerTakes, TheFirstAcknowledgementProvesTheConnectionAndItStays)
{
    FakeBroker broker(kAccepted, {}, true);
    // Past the 1 s limit: an acknowledged message does not count against it.
    const Seen run = RunAgainst(broker, 2500ms);
    // The message is evaluated only when the expectation fails, and then lost holds a value.
    EXPECT_FALSE(run.lost) << run.lost->first;
    EXPECT_EQ(run.connects, 1);
    EXPECT_EQ(run.deliverings, 1);
}

struct FinishRow {
    const char* name;
    QByteArray connack;
    bool acknowledge;
    // Handed to finish() as its time limit. It stays below the 5 s the test waits for done.
    std::chrono::milliseconds timeout;
    // Connected when finish() is called: offline goes out, then DISCONNECT.
    bool connected;
};

class BrokerFinishes : public ::testing::TestWithParam<FinishRow> {};

// finish() returns at once and done follows once, from the event loop,
// whatever the broker does; done may delete the client.
TEST_P(BrokerFinishes, DoneFollowsOnceAndMayDeleteTheClient)
{
    const FinishRow& row = GetParam();
    FakeBroker broker(row.connack, {}, row.acknowledge);
    rv::mqtt::BrokerSettings settings;
    settings.url.host = "127.0.0.1";
    settings.url.port = broker.port();
    settings.clientId = "broker-client-test";
    settings.willTopic = "test/status";
    // Held by pointer so that done can delete the client while the test goes on.
    auto client = std::make_unique<BrokerClient>(settings);
    bool connected = false;
    QObject::connect(client.get(), &BrokerClient::connected, [&] { connected = true; });
    client->start();
    // A connected row must have its CONNACK before finish() is called. The other row calls
    // finish() straight after start(), against a broker that never answers.
    if (row.connected) {
        ASSERT_TRUE(rv::testing::PumpUntil([&] { return connected; }, 5000));
    }

    int done = 0;
    client->finish("test/status", "offline", row.timeout, [&] {
        ++done;
        client.reset();
    });
    // No event has been processed since finish() returned, so a count here could only come from a
    // call inside it.
    EXPECT_EQ(done, 0) << "done ran inside finish()";
    ASSERT_TRUE(rv::testing::PumpUntil([&] { return done > 0; }, 5000)) << "finish() never ended";
    // This wait is meant to run out: it gives a second call 300 ms to show itself.
    EXPECT_FALSE(rv::testing::PumpUntil([&] { return done > 1; }, 300));
    EXPECT_EQ(done, 1);
    if (row.connected) {
        // The client is gone by now, but its last bytes may still be waiting to be read by the
        // broker, which needs the event loop for it. Packets are taken in order, so once
        // DISCONNECT is seen the topics before it are complete.
        EXPECT_TRUE(rv::testing::PumpUntil([&] { return broker.sawDisconnect(); }, 2000));
        ASSERT_FALSE(broker.topics().empty());
        EXPECT_EQ(broker.topics().back(), "test/status");
    } else {
        EXPECT_TRUE(broker.topics().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokerFinishes,
    ::testing::Values(FinishRow{"Acknowledged", kAccepted, true, 3000ms, true},
                      FinishRow{"NeverAcknowledged", kAccepted, false, 300ms, true},
                      FinishRow{"NoTimeToWait", kAccepted, true, 0ms, true},
                      FinishRow{"NotConnected", {}, false, 3000ms, false}),
    [](const ::testing::TestParamInfo<FinishRow>& row) { return row.param.name; });

TEST(BrokerHost, ANameWithoutAddressIsNamed)
{
    rv::mqtt::BrokerSettings settings;
    // The top-level domain .invalid is reserved and never resolves, so the lookup fails on a
    // machine with or without a network.
    settings.url.host = "no-such-host.invalid";
    BrokerClient client(settings);
    std::optional<std::string> reason;
    QObject::connect(&client, &BrokerClient::disconnected,
                     [&](const QString& text, BrokerFailure) { reason = text.toStdString(); });
    client.start();
    // Longer than the other waits, because a resolver may take seconds to give up.
    ASSERT_TRUE(rv::testing::PumpUntil([&] { return reason.has_value(); }, 15000));
    // rfind with position 0 matches only at the start, so this checks the prefix; the text after
    // the colon is left open.
    EXPECT_EQ(reason->rfind("cannot find the broker's host no-such-host.invalid: ", 0), 0u) << *reason;
}

}  // namespace

int main(int argc, char** argv)
{
    // Sockets, timers and PumpUntil need the application object, so it is made before the tests
    // run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

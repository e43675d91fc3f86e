#include "mqtt/broker_client.h"

#include <QSocketNotifier>

#include <mosquitto.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace rv::mqtt {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kFirstBackOff{1000};
constexpr std::chrono::milliseconds kLongestBackOff{30000};
constexpr int kMiscMs = 1000;
// Packets handled per wake-up at most. Reading stops earlier when the socket
// has no more; going on until then also empties what TLS has decrypted
// ahead, which the socket's readiness would not tell again.
constexpr int kPacketsPerWake = 64;
// An MQTT 3.1.1 CONNACK's first two bytes: the packet type and a remaining
// length of 2. libmosquitto reads the two bytes it needs from a longer one
// and takes it as a connection.
constexpr unsigned char kConnackType = 0x20;
constexpr unsigned char kConnackLength = 0x02;

long long SecondsSince(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
}

QString Seconds(std::chrono::milliseconds span)
{
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(span).count());
}

// The CONNACK's refusals (MQTT 3.1.1 return codes 1 to 5).
QString RefusalText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("unacceptable protocol version");
    case 2:
        return QStringLiteral("client identifier rejected");
    case 3:
        return QStringLiteral("the MQTT service is unavailable");
    case 4:
        return QStringLiteral("bad user name or password");
    case 5:
        return QStringLiteral("not authorised");
    default:
        return QStringLiteral("code %1").arg(code);
    }
}

}  // namespace

BrokerClient::BrokerClient(BrokerSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_lookup(this)
{
    mosquitto_lib_init();
    m_misc.setInterval(kMiscMs);
    connect(&m_misc, &QTimer::timeout, this, &BrokerClient::tick);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &BrokerClient::attempt);
    connect(&m_lookup, &HostLookup::finished, this, &BrokerClient::onLookedUp);
}

BrokerClient::~BrokerClient()
{
    m_lookup.cancel();
    dropClient();
    mosquitto_lib_cleanup();
}

void BrokerClient::start()
{
    m_finished = false;
    attempt();
}

// A name's addresses are tried in order, as mosquitto_sub's blocking
// connect does; libmosquitto's own non-blocking connect would take only the
// first one and look the name up on this thread. So the name is looked up
// off the thread (HostLookup) and libmosquitto gets one numeric address at
// a time. Under TLS the certificate must be checked against the name the
// user gave, which libmosquitto takes from the host it connects to: there
// it gets the name, bound to one address family at a time (a wildcard bind
// address), and looks the name up again itself, a lookup just answered
// and so normally cached or local; an attempt tries each family in the
// resolver's order.
void BrokerClient::attempt()
{
    if (m_finished)
        return;
    dropClient();
    m_addresses.clear();
    m_nextAddress = 0;
    m_attemptStart = Clock::now();
    m_lookup.start(m_settings.url.host);
    m_misc.start();
}

void BrokerClient::onLookedUp(const std::vector<HostAddress>& addresses, const QString& error)
{
    if (m_finished)
        return;
    if (!error.isEmpty()) {
        lose(QStringLiteral("cannot find the broker's host %1: %2")
                 .arg(QString::fromStdString(m_settings.url.host), error),
             BrokerFailure::Unreachable);
        return;
    }
    for (const HostAddress& address : addresses) {
        const bool seen = std::any_of(m_addresses.begin(), m_addresses.end(), [&](const HostAddress& kept) {
            return m_settings.url.tls ? kept.family == address.family : kept.numeric == address.numeric;
        });
        if (!seen)
            m_addresses.push_back(address);
    }
    connectNext();
}

void BrokerClient::connectNext()
{
    dropClient();
    m_misc.start();
    m_refusal.reset();
    m_lastError.clear();
    m_connackChecked = false;
    m_addressStart = Clock::now();
    m_lastHeard = m_addressStart;
    const HostAddress& address = m_addresses.at(m_nextAddress++);
    m_client = mosquitto_new(m_settings.clientId.c_str(), true, this);
    if (!m_client) {
        lose(QStringLiteral("cannot make an MQTT client: %1").arg(QString::fromLocal8Bit(std::strerror(errno))),
             BrokerFailure::Unreachable);
        return;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The spool keeps what is in flight: libmosquitto may send at once
    // whatever it is given.
    mosquitto_max_inflight_messages_set(m_client, 0);
    mosquitto_connect_callback_set(m_client, &BrokerClient::onConnect);
    mosquitto_publish_callback_set(m_client, &BrokerClient::onPublish);
    mosquitto_message_callback_set(m_client, &BrokerClient::onMessage);
    // libmosquitto formats a line for every packet sent and received when a
    // log callback is set; only a TLS failure's reason is wanted from it.
    if (m_settings.url.tls)
        mosquitto_log_callback_set(m_client, &BrokerClient::onLog);
    const std::string& will = m_settings.willPayload;
    if (!m_settings.willTopic.empty())
        mosquitto_will_set(m_client, m_settings.willTopic.c_str(), static_cast<int>(will.size()), will.data(), 1,
                           true);
    if (!m_settings.user.empty())
        mosquitto_username_pw_set(m_client, m_settings.user.c_str(),
                                  m_settings.password ? m_settings.password->c_str() : nullptr);
    int rc = MOSQ_ERR_SUCCESS;
    if (m_settings.url.tls) {
        if (m_settings.caFile.empty())
            rc = mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(m_client, m_settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            lose(QStringLiteral("cannot use the CA file %1: %2")
                     .arg(QString::fromStdString(m_settings.caFile), describe(rc)),
                 BrokerFailure::Tls);
            return;
        }
        rc = mosquitto_connect_bind_async(m_client, m_settings.url.host.c_str(), m_settings.url.port,
                                          m_settings.keepAliveSeconds,
                                          address.family == AF_INET6 ? "::" : "0.0.0.0");
    } else {
        rc = mosquitto_connect_async(m_client, address.numeric.c_str(), m_settings.url.port,
                                     m_settings.keepAliveSeconds);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        failAddress(rc);
        return;
    }
    const int fd = mosquitto_socket(m_client);
    if (fd < 0) {
        lose(QStringLiteral("no socket"), BrokerFailure::Unreachable);
        return;
    }
    m_readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, [this] {
        if (!m_client)
            return;
        m_lastHeard = Clock::now();
        if (connectFailed())
            return;
        if (!connackLooksRight()) {
            lose(QStringLiteral("the broker sent a malformed reply (not an MQTT 3.1.1 CONNACK)"),
                 BrokerFailure::Protocol);
            return;
        }
        settle(mosquitto_loop_read(m_client, kPacketsPerWake));
        deliver();
    });
    m_writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writable, &QSocketNotifier::activated, this, [this] {
        if (m_client && connectFailed())
            return;
        if (m_client)
            settle(mosquitto_loop_write(m_client, kPacketsPerWake));
        deliver();
    });
    settle(MOSQ_ERR_SUCCESS);
}

bool BrokerClient::connectFailed()
{
    if (m_connected)
        return false;
    // The socket woke with no peer: the connect failed. libmosquitto's TLS
    // handshake would go on writing into it without a word.
    const int fd = mosquitto_socket(m_client);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 || errno != ENOTCONN)
        return false;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    // The error may have gone to the handshake's first write already.
    errno = error != 0 ? error : ECONNREFUSED;
    failAddress(MOSQ_ERR_ERRNO);
    return true;
}

bool BrokerClient::connackLooksRight()
{
    // Under TLS the bytes are not readable here; there a connection still
    // counts only once it has delivered something.
    if (m_connackChecked || m_connected || m_settings.url.tls)
        return true;
    unsigned char head[2] = {};
    const ssize_t got = recv(mosquitto_socket(m_client), head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0)
        return true;  // an error or the end: libmosquitto's read tells it
    m_connackChecked = true;
    // A header split after its first byte is left to libmosquitto.
    return head[0] == kConnackType && (got < 2 || head[1] == kConnackLength);
}

void BrokerClient::failAddress(int rc)
{
    const int error = errno;
    // Another address of the name may answer; a TLS failure would repeat.
    if (rc != MOSQ_ERR_TLS && m_nextAddress < m_addresses.size()) {
        connectNext();
        return;
    }
    errno = error;
    QString reason = describe(rc);
    if (m_addresses.size() > 1) {
        QStringList tried;
        for (const HostAddress& address : m_addresses)
            tried << QString::fromStdString(m_settings.url.tls ? (address.family == AF_INET6 ? "IPv6" : "IPv4")
                                                               : address.numeric);
        reason += QStringLiteral(" (tried %1)").arg(tried.join(QStringLiteral(", ")));
    }
    lose(reason, rc == MOSQ_ERR_TLS ? BrokerFailure::Tls : BrokerFailure::Unreachable);
}

void BrokerClient::tick()
{
    const Clock::time_point now = Clock::now();
    if (!m_client) {
        // Still looking the name up.
        if (m_lookup.running() && now - m_attemptStart >= m_settings.connectTimeout) {
            m_lookup.cancel();
            lose(QStringLiteral("cannot find the broker's host %1: no answer from the name server for %2 s")
                     .arg(QString::fromStdString(m_settings.url.host), Seconds(m_settings.connectTimeout)),
                 BrokerFailure::Unreachable);
        }
        return;
    }
    if (!m_connected && now - m_addressStart >= m_settings.connectTimeout) {
        if (m_nextAddress < m_addresses.size()) {
            connectNext();
            return;
        }
        lose(QStringLiteral("the broker did not answer the connect for %1 s").arg(Seconds(m_settings.connectTimeout)),
             BrokerFailure::Unreachable);
        return;
    }
    // The oldest is the first: they are kept in the order they went.
    if (m_connected && !m_unacked.empty()) {
        if (now - m_unacked.front().second >= m_settings.acknowledgeTimeout) {
            lose(QStringLiteral("the broker acknowledged nothing for %1 s")
                     .arg(Seconds(m_settings.acknowledgeTimeout)),
                 BrokerFailure::Unreachable);
            return;
        }
    }
    settle(mosquitto_loop_misc(m_client));
    deliver();
}

void BrokerClient::settle(int rc)
{
    if (!m_client)
        return;
    if (m_refusal) {
        const int refusal = *m_refusal;
        const BrokerFailure failure = refusal == 4   ? BrokerFailure::BadCredentials
                                      : refusal == 5 ? BrokerFailure::NotAuthorized
                                                     : BrokerFailure::Unreachable;
        lose(QStringLiteral("the broker refused the login: %1").arg(RefusalText(refusal)), failure);
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m_client) < 0) {
        // Before the CONNACK a failure is this address's; the next one is tried.
        if (!m_connected && (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)) {
            failAddress(rc);
            return;
        }
        const BrokerFailure failure = rc == MOSQ_ERR_TLS                                                 ? BrokerFailure::Tls
                                      : rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_MALFORMED_PACKET ? BrokerFailure::Protocol
                                                                                                    : BrokerFailure::Unreachable;
        lose(rc == MOSQ_ERR_SUCCESS ? QStringLiteral("the broker closed the connection") : describe(rc), failure);
        return;
    }
    m_writable->setEnabled(mosquitto_want_write(m_client));
}

QString BrokerClient::describe(int rc) const
{
    switch (rc) {
    case MOSQ_ERR_ERRNO: {
        QString text = QString::fromLocal8Bit(std::strerror(errno));
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return (m_connected ? QStringLiteral("the connection failed: %1") : QStringLiteral("cannot reach the broker: %1"))
            .arg(text);
    }
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("the broker did not answer for %1 s").arg(SecondsSince(m_lastHeard));
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
        return QStringLiteral("the broker closed the connection");
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_PAYLOAD_SIZE:
        return QStringLiteral("the broker sent a malformed reply");
    default:
        break;
    }
    QString text = rc == MOSQ_ERR_TLS ? QStringLiteral("the TLS handshake failed")
                                      : QString::fromUtf8(mosquitto_strerror(rc));
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (rc == MOSQ_ERR_TLS && !m_lastError.empty()) {
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": the reason is last.
        const std::size_t reason = m_lastError.rfind(':');
        text += QStringLiteral(" (%1)").arg(
            QString::fromStdString(reason == std::string::npos ? m_lastError : m_lastError.substr(reason + 1)));
    }
    return text;
}

void BrokerClient::lose(const QString& reason, BrokerFailure failure)
{
    dropClient();
    m_connected = false;
    m_unacked.clear();
    // Only a broker that took something has shown it works: one that logs
    // in and then fails must not be hammered once a second.
    if (m_delivered)
        m_backOff = kFirstBackOff;
    m_delivered = false;
    if (!m_finished) {
        m_retry.start(m_backOff);
        m_backOff = std::min(m_backOff * 2, kLongestBackOff);
    }
    emit disconnected(reason, failure);
}

void BrokerClient::dropClient()
{
    m_misc.stop();
    // The notifiers may be the ones whose signal is being handled.
    for (QSocketNotifier* notifier : {m_readable, m_writable}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readable = nullptr;
    m_writable = nullptr;
    if (m_client)
        mosquitto_destroy(m_client);
    m_client = nullptr;
}

std::optional<int> BrokerClient::publish(const std::string& topic, const std::string& payload, int qos, bool retain)
{
    if (!m_connected || !m_client)
        return std::nullopt;
    int mid = 0;
    const int rc = mosquitto_publish(m_client, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        settle(rc);
        return std::nullopt;
    }
    if (qos > 0)
        m_unacked.emplace_back(mid, Clock::now());
    settle(MOSQ_ERR_SUCCESS);
    if (!m_connected)
        return std::nullopt;
    return mid;
}

void BrokerClient::subscribe(const std::string& topic)
{
    if (m_connected && m_client)
        settle(mosquitto_subscribe(m_client, nullptr, topic.c_str(), 1));
}

void BrokerClient::unsubscribe(const std::string& topic)
{
    if (m_connected && m_client)
        settle(mosquitto_unsubscribe(m_client, nullptr, topic.c_str()));
}

void BrokerClient::finish(const std::string& topic, const std::string& payload, std::chrono::milliseconds timeout,
                          std::function<void()> done)
{
    m_finished = true;
    m_retry.stop();
    m_lookup.cancel();
    const std::optional<int> mid = m_connected && !topic.empty() ? publish(topic, payload, 1, true) : std::nullopt;
    // done always follows from the event loop, with none of this client's
    // calls under it: it may delete the client.
    if (!mid || timeout <= std::chrono::milliseconds(0)) {
        disconnectCleanly();
        QTimer::singleShot(0, this, std::move(done));
        return;
    }
    // The PUBACK, a lost connection or the time limit, whichever comes
    // first, ends the session; the others are then ignored.
    auto* waiting = new QObject(this);
    auto ended = std::make_shared<bool>(false);
    auto end = [this, waiting, ended, done = std::move(done)] {
        if (*ended)
            return;
        *ended = true;
        waiting->deleteLater();
        disconnectCleanly();
        QTimer::singleShot(0, this, done);
    };
    connect(this, &BrokerClient::acknowledged, waiting, [end, id = *mid](int got) {
        if (got == id)
            end();
    });
    connect(this, &BrokerClient::disconnected, waiting, end);
    QTimer::singleShot(timeout, waiting, end);
}

void BrokerClient::disconnectCleanly()
{
    if (m_client && m_connected) {
        mosquitto_disconnect(m_client);
        // DISCONNECT is small: one write sends it.
        mosquitto_loop_write(m_client, 1);
    }
    m_connected = false;
    m_events = {};
    dropClient();
}

bool BrokerClient::forgetUnacked(int mid)
{
    // Acknowledged in the order they went, nearly always: the first.
    const auto found =
        std::find_if(m_unacked.begin(), m_unacked.end(), [mid](const auto& sent) { return sent.first == mid; });
    if (found == m_unacked.end())
        return false;
    m_unacked.erase(found);
    return true;
}

void BrokerClient::deliver()
{
    Events events = std::move(m_events);
    m_events = {};
    // The list of the last pass, emptied, takes this pass's: no allocation
    // per acknowledgement.
    m_events.acknowledged.swap(m_spareAcknowledged);
    if (events.connected && m_connected)
        emit connected();
    for (const int mid : events.acknowledged) {
        if (m_connected)
            emit acknowledged(mid);
    }
    if (events.delivering && m_connected)
        emit delivering();
    for (const Message& message : events.messages) {
        if (m_connected)
            emit messageArrived(message.topic, message.payload, message.retained);
    }
    events.acknowledged.clear();
    m_spareAcknowledged.swap(events.acknowledged);
}

// The callbacks run inside libmosquitto's loop calls, where the client
// must not be destroyed: they only note what happened, and deliver()
// tells once the call has returned.
void BrokerClient::onConnect(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<BrokerClient*>(self);
    if (rc != 0) {
        client->m_refusal = rc;
        return;
    }
    client->m_connected = true;
    client->m_events.connected = true;
}

void BrokerClient::onPublish(mosquitto*, void* self, int mid)
{
    auto* client = static_cast<BrokerClient*>(self);
    client->m_events.acknowledged.push_back(mid);
    // A QoS 1 message's PUBACK (a QoS 0 one is only written).
    if (client->forgetUnacked(mid) && !client->m_delivered) {
        client->m_delivered = true;
        client->m_events.delivering = true;
    }
}

void BrokerClient::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    static_cast<BrokerClient*>(self)->m_events.messages.push_back(
        {QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char*>(message->payload), message->payloadlen), message->retain});
}

void BrokerClient::onLog(mosquitto*, void* self, int level, const char* text)
{
    if (level == MOSQ_LOG_ERR && text)
        static_cast<BrokerClient*>(self)->m_lastError = text;
}

}  // namespace rv::mqtt

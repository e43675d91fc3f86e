#include "mqtt/broker_client.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rv::mqtt {

namespace {

constexpr std::chrono::milliseconds kFirstBackOff{1000};
constexpr std::chrono::milliseconds kLongestBackOff{30000};
constexpr int kMiscMs = 1000;
// Packets handled per wake-up at most. Reading stops earlier when the socket
// has no more; going on until then also empties what TLS has decrypted
// ahead, which the socket's readiness would not tell again.
constexpr int kPacketsPerWake = 64;

}  // namespace

BrokerClient::BrokerClient(BrokerSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    mosquitto_lib_init();
    m_misc.setInterval(kMiscMs);
    connect(&m_misc, &QTimer::timeout, this, [this] {
        if (m_client)
            settle(mosquitto_loop_misc(m_client));
        deliver();
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &BrokerClient::attempt);
}

BrokerClient::~BrokerClient()
{
    dropClient();
    mosquitto_lib_cleanup();
}

void BrokerClient::start()
{
    m_finished = false;
    attempt();
}

void BrokerClient::attempt()
{
    if (m_finished)
        return;
    dropClient();
    m_refusal.reset();
    m_lastError.clear();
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
    mosquitto_log_callback_set(m_client, &BrokerClient::onLog);
    const std::string& will = m_settings.willPayload;
    mosquitto_will_set(m_client, m_settings.willTopic.c_str(), static_cast<int>(will.size()), will.data(), 1, true);
    if (!m_settings.user.empty())
        mosquitto_username_pw_set(m_client, m_settings.user.c_str(),
                                  m_settings.password ? m_settings.password->c_str() : nullptr);
    if (m_settings.url.tls) {
        int rc = MOSQ_ERR_SUCCESS;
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
    }
    const int rc = mosquitto_connect_async(m_client, m_settings.url.host.c_str(), m_settings.url.port,
                                           m_settings.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        lose(describe(rc), rc == MOSQ_ERR_TLS ? BrokerFailure::Tls : BrokerFailure::Unreachable);
        return;
    }
    const int fd = mosquitto_socket(m_client);
    if (fd < 0) {
        lose(QStringLiteral("no socket"), BrokerFailure::Unreachable);
        return;
    }
    m_readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, [this] {
        if (m_client)
            settle(mosquitto_loop_read(m_client, kPacketsPerWake));
        deliver();
    });
    m_writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writable, &QSocketNotifier::activated, this, [this] {
        if (m_client)
            settle(mosquitto_loop_write(m_client, kPacketsPerWake));
        deliver();
    });
    m_misc.start();
    settle(MOSQ_ERR_SUCCESS);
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
        QString reason = QString::fromUtf8(mosquitto_connack_string(refusal));
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        lose(reason, failure);
        return;
    }
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(m_client) < 0) {
        const BrokerFailure failure = rc == MOSQ_ERR_TLS ? BrokerFailure::Tls : BrokerFailure::Unreachable;
        lose(rc == MOSQ_ERR_SUCCESS ? QStringLiteral("the connection was closed") : describe(rc), failure);
        return;
    }
    m_writable->setEnabled(mosquitto_want_write(m_client));
}

QString BrokerClient::describe(int rc) const
{
    QString text = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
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
    const bool wasConnected = m_connected;
    m_connected = false;
    if (wasConnected)
        m_backOff = kFirstBackOff;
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

bool BrokerClient::waitForAcknowledged(int mid, std::chrono::milliseconds timeout)
{
    if (!m_connected)
        return false;
    QEventLoop wait;
    bool done = false;
    const auto acked = connect(this, &BrokerClient::acknowledged, &wait, [&](int got) {
        if (got == mid) {
            done = true;
            wait.quit();
        }
    });
    const auto lost = connect(this, &BrokerClient::disconnected, &wait, [&] { wait.quit(); });
    QTimer::singleShot(timeout, &wait, &QEventLoop::quit);
    wait.exec();
    disconnect(acked);
    disconnect(lost);
    return done;
}

void BrokerClient::finish(const std::string& topic, const std::string& payload, std::chrono::milliseconds timeout)
{
    m_retry.stop();
    if (m_connected) {
        if (const std::optional<int> mid = publish(topic, payload, 1, true))
            waitForAcknowledged(*mid, timeout);
    }
    m_finished = true;
    if (m_client && m_connected) {
        mosquitto_disconnect(m_client);
        // DISCONNECT is small: one write sends it.
        mosquitto_loop_write(m_client, 1);
    }
    m_connected = false;
    m_events = {};
    dropClient();
}

void BrokerClient::deliver()
{
    Events events = std::move(m_events);
    m_events = {};
    if (events.connected && m_connected)
        emit connected();
    for (const int mid : events.acknowledged) {
        if (m_connected)
            emit acknowledged(mid);
    }
    for (const auto& [topic, payload] : events.messages) {
        if (m_connected)
            emit messageArrived(topic, payload);
    }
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
    client->m_backOff = kFirstBackOff;
    client->m_events.connected = true;
}

void BrokerClient::onPublish(mosquitto*, void* self, int mid)
{
    static_cast<BrokerClient*>(self)->m_events.acknowledged.push_back(mid);
}

void BrokerClient::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    static_cast<BrokerClient*>(self)->m_events.messages.emplace_back(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char*>(message->payload), message->payloadlen));
}

void BrokerClient::onLog(mosquitto*, void* self, int level, const char* text)
{
    if (level == MOSQ_LOG_ERR && text)
        static_cast<BrokerClient*>(self)->m_lastError = text;
}

}  // namespace rv::mqtt

#pragma once

#include "mqtt/host_lookup.h"
#include "publish/broker_url.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

namespace rv::mqtt {

inline constexpr std::chrono::milliseconds kAcknowledgeTimeout{30000};
inline constexpr std::chrono::milliseconds kConnectTimeout{10000};

// How to reach and log in to the broker.
struct BrokerSettings {
    publish::BrokerUrl url;
    // mqtts: the CA file that signed the broker's certificate; empty: the
    // system's CAs.
    std::string caFile;
    std::string user;  // empty: no login
    std::optional<std::string> password;
    std::string clientId;
    // Published by the broker, retained, when the connection ends without a
    // clean disconnect; empty: no will.
    std::string willTopic;
    std::string willPayload = "offline";
    int keepAliveSeconds = 30;
    // A QoS 1 message without PUBACK this long: the broker takes nothing,
    // the connection is dropped.
    std::chrono::milliseconds acknowledgeTimeout = kAcknowledgeTimeout;
    // From the start of an attempt to the broker's CONNACK at most.
    std::chrono::milliseconds connectTimeout = kConnectTimeout;
};

// Why a connection attempt failed or a connection ended.
enum class BrokerFailure {
    Unreachable,      // refused, unreachable, silent, dropped, acknowledging nothing
    Protocol,         // the broker sent what MQTT does not allow
    BadCredentials,   // the broker refused the user name or password
    NotAuthorized,    // the broker refused this client
    Tls,              // the TLS handshake failed (certificate, CA, host name)
};

// An MQTT 3.1.1 client (libmosquitto) run by the Qt event loop: its socket
// is watched with QSocketNotifier (written to only while libmosquitto has
// bytes to send) and a timer calls loop_misc once a second for the keep-
// alive; no thread, no busy polling.
//
// The contract:
// - start() tries at once; every failed attempt and every lost connection
//   is reported by disconnected() and tried again after a back-off that
//   doubles from 1 s to 30 s and starts over only after a connection that
//   delivered something (a PUBACK): a broker that accepts the login and
//   then fails keeps backing off.
// - A connection proves itself with its first PUBACK (delivering()); one
//   where a QoS 1 message waits acknowledgeTimeout for it is dropped, as
//   is an attempt without CONNACK after connectTimeout. Every reason is
//   given in words of this program, never libmosquitto's error names.
// - A host name is resolved off the event loop's thread and its addresses
//   tried in order (see attempt()).
// - A session is clean: what libmosquitto held in flight when a connection
//   ended is thrown away with it. Whoever needs a message delivered keeps
//   it until acknowledged() and publishes it again after the next
//   connected() (QoS 1: at least once).
// - acknowledged(mid) follows the broker's PUBACK of a QoS 1 message, or
//   the write of a QoS 0 one.
// - finish() ends the session cleanly: the broker then drops the will.
class BrokerClient final : public QObject {
    Q_OBJECT

public:
    explicit BrokerClient(BrokerSettings settings, QObject* parent = nullptr);
    ~BrokerClient() override;
    BrokerClient(const BrokerClient&) = delete;
    BrokerClient& operator=(const BrokerClient&) = delete;

    void start();
    bool isConnected() const { return m_connected; }

    // Queues a message; its message id, or none when not connected.
    std::optional<int> publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    void subscribe(const std::string& topic);
    void unsubscribe(const std::string& topic);

    // Publishes topic=payload (QoS 1, retained), gives the broker up to
    // timeout to take it and disconnects cleanly; done follows from the
    // event loop (unless the client is deleted first). Without a connection
    // it just stops trying; with an empty topic it publishes nothing and
    // disconnects at once.
    void finish(const std::string& topic, const std::string& payload, std::chrono::milliseconds timeout,
                std::function<void()> done);

signals:
    void connected();
    // The first acknowledgement on this connection: the broker takes messages.
    void delivering();
    void disconnected(const QString& reason, rv::mqtt::BrokerFailure failure);
    void acknowledged(int mid);
    // retained: the broker kept it from before this subscription.
    void messageArrived(const QString& topic, const QByteArray& payload, bool retained);

private:
    static void onConnect(mosquitto* client, void* self, int rc);
    static void onPublish(mosquitto* client, void* self, int mid);
    static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void onLog(mosquitto* client, void* self, int level, const char* text);

    void attempt();
    void onLookedUp(const std::vector<HostAddress>& addresses, const QString& error);
    // libmosquitto's connect to the next of the host's addresses.
    void connectNext();
    // This address failed before the CONNACK: the next one, or the attempt failed.
    void failAddress(int rc);
    // Before the CONNACK: whether the socket lost its peer (then the next
    // address is tried).
    bool connectFailed();
    // Before the CONNACK: whether what the broker sent starts one.
    bool connackLooksRight();
    // Once a second: libmosquitto's keep-alive and the time limits.
    void tick();
    // After every call into libmosquitto: a lost socket ends the connection,
    // otherwise the socket is watched for writing while bytes wait.
    void settle(int rc);
    void deliver();
    // Whether mid was a QoS 1 message awaiting its PUBACK (it no longer is).
    bool forgetUnacked(int mid);
    void lose(const QString& reason, BrokerFailure failure);
    void dropClient();
    // DISCONNECT when connected, then the client is gone.
    void disconnectCleanly();
    QString describe(int rc) const;

    BrokerSettings m_settings;
    HostLookup m_lookup;
    // The host's addresses (under TLS one per family) and the next to try.
    std::vector<HostAddress> m_addresses;
    std::size_t m_nextAddress = 0;
    std::chrono::steady_clock::time_point m_attemptStart;
    std::chrono::steady_clock::time_point m_addressStart;
    // When the socket last had something to read.
    std::chrono::steady_clock::time_point m_lastHeard;
    // QoS 1 messages published and not yet acknowledged, in the order they
    // went: each one's message id and when it went.
    std::deque<std::pair<int, std::chrono::steady_clock::time_point>> m_unacked;
    // This connection has had a PUBACK.
    bool m_delivered = false;
    bool m_connackChecked = false;
    mosquitto* m_client = nullptr;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QTimer m_misc;
    QTimer m_retry;
    std::chrono::milliseconds m_backOff{1000};
    bool m_connected = false;
    bool m_finished = false;
    // Set by onConnect when the broker refused the login.
    std::optional<int> m_refusal;
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };
    // What the callbacks noted during a loop call.
    struct Events {
        bool connected = false;
        bool delivering = false;
        std::vector<int> acknowledged;
        std::vector<Message> messages;
    };
    Events m_events;
    std::vector<int> m_spareAcknowledged;
    // libmosquitto's last error line (the TLS library's reason); kept under
    // TLS only.
    std::string m_lastError;
};

}  // namespace rv::mqtt

#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace rv::mqtt {

// One address of a host, numeric ("::1", "127.0.0.1"), in the resolver's
// order.
struct HostAddress {
    std::string numeric;
    int family = 0;  // AF_INET or AF_INET6
};

// A host name's addresses, looked up (getaddrinfo) on a thread of its own
// so that a slow resolver never holds the event loop. The thread is
// detached: a lookup that outlives its asker (cancelled, or the program
// stopping during a slow lookup) ends by itself and tells no one.
class HostLookup final : public QObject {
    Q_OBJECT

public:
    explicit HostLookup(QObject* parent = nullptr);
    ~HostLookup() override;
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Starts a lookup; one still running is forgotten. A numeric address
    // is answered at once, without a thread.
    void start(const std::string& host);
    void cancel();
    bool running() const { return m_pending != nullptr; }

signals:
    // The addresses, or why there are none (error not empty).
    void finished(const std::vector<rv::mqtt::HostAddress>& addresses, const QString& error);

private:
    struct Pending;
    std::shared_ptr<Pending> m_pending;
};

}  // namespace rv::mqtt

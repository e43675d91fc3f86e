/*
 * Resolves a host to numeric addresses and delivers the answer through the asker's event loop.
 * start() answers a numeric host itself and gives a name to a detached thread; both post a queued
 * call that emits finished(). A Pending object stands for one request: cancel() clears its asker
 * under the mutex, and a posted answer counts only while m_pending still points to the same
 * object.
 */
#include "mqtt/host_lookup.h"

#include <QMetaObject>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <mutex>
#include <thread>

namespace rv::mqtt {

// Shared by the asker and the lookup's thread: the thread tells the asker
// only while it still wants the answer.
struct HostLookup::Pending {
    std::mutex mutex;
    // Null once cancelled; read and cleared only under the mutex, because the lookup's thread
    // reads it too.
    HostLookup* asker = nullptr;
};

namespace {

struct Answer {
    std::vector<HostAddress> addresses;
    QString error;
};

Answer Resolve(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, or the resolver would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return {{}, QString::fromLocal8Bit(gai_strerror(rc))};
    Answer answer;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        // NI_NUMERICHOST only formats the address, without a reverse lookup; an entry that cannot
        // be formatted is left out.
        char numeric[NI_MAXHOST] = {};
        if (getnameinfo(entry->ai_addr, entry->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) == 0)
            answer.addresses.push_back({numeric, entry->ai_family});
    }
    freeaddrinfo(found);
    if (answer.addresses.empty())
        answer.error = QStringLiteral("no IPv4 or IPv6 address");
    return answer;
}

bool IsNumeric(const std::string& host, int family)
{
    // Sized for IPv6's 16 bytes, which also holds IPv4's 4.
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(family, host.c_str(), address) == 1;
}

}  // namespace

HostLookup::HostLookup(QObject* parent) : QObject(parent) {}

HostLookup::~HostLookup()
{
    cancel();
}

void HostLookup::cancel()
{
    if (!m_pending)
        return;
    // Waits for a thread that is just posting its answer; after this the thread no longer touches
    // the asker.
    const std::lock_guard lock(m_pending->mutex);
    m_pending->asker = nullptr;
    m_pending.reset();
}

void HostLookup::start(const std::string& host)
{
    cancel();
    for (const int family : {AF_INET, AF_INET6}) {
        if (IsNumeric(host, family)) {
            // Queued like a thread's answer, so the asker sees one order.
            m_pending = std::make_shared<Pending>();
            m_pending->asker = this;
            QMetaObject::invokeMethod(
                this,
                [this, pending = m_pending, address = HostAddress{host, family}] {
                    if (pending != m_pending)
                        return;
                    m_pending.reset();
                    emit finished({address}, {});
                },
                Qt::QueuedConnection);
            return;
        }
    }
    m_pending = std::make_shared<Pending>();
    m_pending->asker = this;
    // The thread gets copies of the host and the shared Pending, not this, since the asker may be
    // gone before the resolver returns.
    std::thread([pending = m_pending, host] {
        Answer answer = Resolve(host);
        const std::lock_guard lock(pending->mutex);
        if (!pending->asker)
            return;
        // Posted under the lock: cancel() and the destructor wait for it,
        // and Qt drops what is posted to an object that is then deleted.
        HostLookup* asker = pending->asker;
        QMetaObject::invokeMethod(
            asker,
            [asker, pending, answer = std::move(answer)] {
                // A cancel() or a new start() may come between posting and delivery; the answer
                // then belongs to an old request and is dropped.
                if (pending != asker->m_pending)
                    return;
                // Cleared before the signal, so running() is false in the slots and one of them
                // can start the next lookup.
                asker->m_pending.reset();
                emit asker->finished(answer.addresses, answer.error);
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace rv::mqtt

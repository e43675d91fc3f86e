/*
 * Plays a serial device or a network gateway in memory, with event-loop timers in place of a wire.
 * The factory leads to ScriptedLine::open, which refuses a missing device or makes a
 * ScriptedBackend that its caller owns. A written request goes from write to send, which logs it,
 * asks the line for an answer and starts a timer; arrive then buffers the bytes and emits
 * readyRead. The line holds a QPointer to the latest backend, so it can end or babble on that one
 * and finds null once it is deleted.
 */
#include "scripted_line.h"

#include <QTimer>

#include <utility>

namespace rv::testing {

// One open of a ScriptedLine (scripted_line.h).
class ScriptedBackend final : public PortBackend {
    Q_OBJECT

public:
    ScriptedBackend(ScriptedLine& line, bool refused) : m_line(line)
    {
        m_babble.setTimerType(Qt::PreciseTimer);
        connect(&m_babble, &QTimer::timeout, this, [this] { arrive({0x55}); });
        // Babbling switched on before this open, or during an earlier one, carries over to the new
        // backend.
        if (m_line.babbling())
            m_babble.start(1);
        // Without a gateway the port counts as connected from the start, and refused has no
        // effect.
        if (!line.gateway)
            return;
        m_connecting = true;
        // From the event loop, as the session adopts the port first.
        QTimer::singleShot(line.gateway->connectDelay, this, [this, refused] {
            // The port may have been closed or lost during the delay; then neither connected nor a
            // refusal may follow.
            if (!isOpen())
                return;
            if (refused) {
                goAway(QString::fromStdString(m_line.gateway->refusal));
                return;
            }
            // Cleared first, then the held request is sent, so it is already in heard() when a
            // handler of connected() runs.
            m_connecting = false;
            if (!m_waiting.empty())
                send(std::exchange(m_waiting, {}));
            emit connected();
        });
    }

    bool isOpen() const override { return !m_gone && !m_closed; }
    bool connecting() const override { return m_connecting && isOpen(); }
    bool connectsInBackground() const override { return m_line.gateway.has_value(); }
    void write(std::span<const std::uint8_t> bytes) override
    {
        if (!isOpen())
            return;
        std::vector<std::uint8_t> request(bytes.begin(), bytes.end());
        if (m_connecting) {
            // Replaces a request already waiting, so just the last one written while connecting is
            // sent.
            m_waiting = std::move(request);
            return;
        }
        send(std::move(request));
    }
    qint64 bytesToWrite() const override { return 0; }
    QByteArray readAll() override { return std::exchange(m_received, {}); }
    std::size_t waitingInDriver() const override { return 0; }
    void discardInput() override { m_received.clear(); }
    void discardOutput() override { m_waiting.clear(); }
    void setWakeCount(int) override {}
    void close() override
    {
        // Unlike goAway this emits nothing. Timers still running find isOpen() false and do
        // nothing.
        m_closed = true;
        m_babble.stop();
    }

    void babble(bool on)
    {
        if (!on)
            m_babble.stop();
        else if (isOpen())
            m_babble.start(1);
    }

    void goAway(const QString& why)
    {
        // Makes a loss count once: a second goAway, or one after close(), emits no gone().
        if (!isOpen())
            return;
        m_gone = true;
        m_babble.stop();
        emit gone(why);
    }

private:
    void send(std::vector<std::uint8_t> request)
    {
        // Logged before the answer is chosen, so requests that get no reply are in heard() as
        // well.
        m_line.m_heard.push_back({request, std::chrono::steady_clock::now()});
        const LineAnswer answer = m_line.answer(request);
        if (answer.vanish) {
            // Goes through the line rather than straight to goAway, so later opens fail too. If
            // this backend was closed during the delay the device stays, and a newer open is not
            // cut off.
            QTimer::singleShot(answer.delay, this, [this] {
                if (isOpen())
                    m_line.vanish();
            });
            return;
        }
        if (answer.bytes.empty())
            return;
        // With this as context the timer is dropped when the backend is deleted. The precise type
        // keeps short delays to about a millisecond.
        QTimer::singleShot(answer.delay, Qt::PreciseTimer, this, [this, bytes = answer.bytes] { arrive(bytes); });
    }

    void arrive(const std::vector<std::uint8_t>& bytes)
    {
        if (!isOpen())
            return;
        m_received.append(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        emit readyRead();
    }

    ScriptedLine& m_line;
    QTimer m_babble;
    QByteArray m_received;
    std::vector<std::uint8_t> m_waiting;  // written while connecting
    bool m_connecting = false;
    bool m_gone = false;
    bool m_closed = false;
};

ScriptedLine::~ScriptedLine()
{
    // A session that outlives the line must not reach it.
    if (m_open)
        m_open->goAway(QString::fromLatin1(kGoneWords));
}

PortBackendFactory ScriptedLine::factory()
{
    return [this](const PortName& name, const LineFormat&) { return open(name); };
}

BackendOpening ScriptedLine::open(const PortName& name)
{
    m_openAttempts.push_back(std::chrono::steady_clock::now());
    const std::string device = name.kind == PortName::Kind::Device ? name.device : std::string("scripted");
    // With missingOpens at 2, the two opens after a vanishing see counts 0 and 1 and fail; the
    // third sees 2 and finds the device. A negative value fails without counting.
    const bool missing = !m_present && (missingOpens < 0 || m_failedOpens++ < missingOpens);
    if (missing && !gateway)
        return {nullptr, {OpenFailure::Missing, device, {}}};
    // An open that gets through brings the device back, so opens after it are no longer counted as
    // missing.
    m_present = !missing;
    // With refusals at 1 the first open is refused and the second connects. Opens while the device
    // is missing are refused without using up that number.
    const bool refused = missing || (gateway && m_refusedOpens++ < gateway->refusals);
    auto backend = std::make_unique<ScriptedBackend>(*this, refused);
    m_open = backend.get();
    return {std::move(backend), {OpenFailure::None, device, {}}};
}

LineAnswer ScriptedLine::answer(std::span<const std::uint8_t> request)
{
    // The script goes first; the responder is asked once it is empty. The default answer has no
    // bytes, which send treats as silence.
    if (!script.empty()) {
        LineAnswer next = std::move(script.front());
        script.pop_front();
        return next;
    }
    return responder ? responder(request) : LineAnswer{};
}

void ScriptedLine::vanish()
{
    // The state is set before goAway, as a handler of gone() may reopen at once and must find the
    // device missing. The count restarts with every vanishing.
    m_present = false;
    m_failedOpens = 0;
    if (m_open)
        m_open->goAway(QString::fromLatin1(kGoneWords));
}

void ScriptedLine::babble(bool on)
{
    // Kept for later opens as well as passed to the current one.
    m_babbling = on;
    if (m_open)
        m_open->babble(on);
}

}  // namespace rv::testing

#include "scripted_line.moc"

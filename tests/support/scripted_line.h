#pragma once

#include "transport/port_backend_factory.h"

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rv::testing {

class ScriptedBackend;

// What the line does with one request written to it.
struct LineAnswer {
    std::vector<std::uint8_t> bytes;  // empty: no reply, the request is lost
    std::chrono::milliseconds delay{0};  // from the write to the bytes' arrival
    bool vanish = false;  // the port goes away after the delay instead
};

// A line played in memory for the port session, the masters and the poll
// loop: no pty, no process. Each request written is answered by the next
// answer of script, or when it is empty by responder (silence without
// one); the answer arrives in one piece after its delay, on the event loop
// of the thread that owns the session, with real timers. The line outlives
// every session opened on it.
//
// The backend wakes the session on every arrival (no wake counts), has no
// serial tuning, and writes at once (bytesToWrite() is 0).
class ScriptedLine {
public:
    using Responder = std::function<LineAnswer(std::span<const std::uint8_t> request)>;

    // A gateway: each open reads as connecting until connected() comes after
    // connectDelay; the first refusals opens, and those while the gateway
    // has vanished, are gone then instead, with refusal's words.
    struct Gateway {
        std::chrono::milliseconds connectDelay{0};
        std::string refusal = "cannot connect: Connection refused";
        int refusals = 0;
    };

    struct Heard {
        std::vector<std::uint8_t> bytes;
        std::chrono::steady_clock::time_point at;
    };

    ~ScriptedLine();

    // For PortSession and ModbusMaster: every open goes to this line.
    PortBackendFactory factory();

    std::deque<LineAnswer> script;
    Responder responder;
    std::optional<Gateway> gateway;

    // The device goes away now: the open port is gone with kGoneWords, and
    // opens fail (as Missing; a gateway's connection is refused) until
    // reappear().
    void vanish();
    void reappear() { m_present = true; }
    // After a vanishing, this many opens fail, then the device is back;
    // negative: until reappear().
    int missingOpens = -1;
    // While on, a byte comes every millisecond: the line is never silent.
    void babble(bool on);
    bool babbling() const { return m_babbling; }

    // Every request written, in order, with when it was written.
    const std::vector<Heard>& heard() const { return m_heard; }
    // When each open was tried, successful or not.
    const std::vector<std::chrono::steady_clock::time_point>& openAttempts() const { return m_openAttempts; }

    static constexpr const char* kGoneWords = "the scripted device was removed";

private:
    friend class ScriptedBackend;
    BackendOpening open(const PortName& name);
    LineAnswer answer(std::span<const std::uint8_t> request);

    QPointer<ScriptedBackend> m_open;
    std::vector<Heard> m_heard;
    std::vector<std::chrono::steady_clock::time_point> m_openAttempts;
    int m_failedOpens = 0;  // since the device vanished
    int m_refusedOpens = 0;
    bool m_present = true;
    bool m_babbling = false;
};

}  // namespace rv::testing

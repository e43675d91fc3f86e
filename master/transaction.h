#pragma once

#include "reply/reply_frame.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rv::master {

// One Modbus RTU transaction as a standard master runs it: the request goes
// out after at least 3.5 character times of silence on the line, the reply
// is checked whole (CRC, station, function, byte count or echo) by the
// matcher the window uses too (reply/reply_frame.h), and a missing or bad
// reply is retried.
//
// The wait for the silence is bounded too: an attempt that finds the line
// never silent for 3.5 characters within the timeout sends nothing and
// fails (a babbling gateway would otherwise hold the poll for ever). It
// counts as an attempt for the retries, so a line that is never silent ends
// the transaction after (retries + 1) x timeout, and a line that falls
// silent at last still gets its request and a whole timeout for the reply.
//
// Why not a generic Modbus master library: libmodbus, for one, drops any
// reply whose station differs from the request's, and this sensor answers
// the common address 250 with its own address; the read at 250 is how an
// operator learns that address. The matcher here takes any station for 250.
//
// The transaction is a pure state machine: it does no I/O and reads no
// clock. The driver (modbus_master.h) or a test tells it what happened and
// when, and does what each Step says.

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// One character at 9600 baud 8N1: start bit, 8 data bits and a stop bit.
inline constexpr std::chrono::nanoseconds kCharacterTime{1'041'667};

struct TransactionSettings {
    // From sending the request to the reply's last byte, as libmodbus and
    // mbpoll count it.
    std::chrono::milliseconds timeout{1000};
    // Further requests after a missing or bad reply (not after an exception,
    // which is an answer).
    int retries = 2;
    // A pause this long after some bytes ends the reply: a sensor sends its
    // frame in one piece, so bytes that stop short of a valid reply for this
    // long are a bad reply, without waiting for the whole timeout. It is well
    // above the 3.5 characters of the wire, for USB adapters that deliver in
    // chunks.
    std::chrono::milliseconds byteGap{100};
    std::chrono::nanoseconds characterTime = kCharacterTime;
};

enum class Outcome {
    Reply,      // a valid reply to the request
    Exception,  // a valid Modbus exception reply
    NoReply,    // nothing came within the timeout, on every attempt (or a
                // gateway's exception 0A or 0B said the sensor did not answer)
    BadReply,   // bytes came, but no valid reply among them
    PortLost,   // the driver's: the port went away during the transaction
};

// Why a NoReply came without a request on the wire.
enum class SendHindrance {
    None,
    // The line carried bytes all the time an attempt waited to send: it was
    // never silent for 3.5 characters within the timeout.
    LineNeverSilent,
    // lastAttempt() came while the request still waited for the silence.
    Stopped,
};

struct Verdict {
    Outcome outcome = Outcome::NoReply;
    // Reply and Exception: the frame, CRC included.
    Bytes frame;
    std::uint8_t exceptionCode = 0;
    // BadReply: why, as DiagnoseReply found it.
    ReplyFault fault;
    // Exception: the code's meaning. NoReply: the gateway's exception when
    // the last attempt ended with one. PortLost: the port's error.
    std::string reason;
    // NoReply: the last attempt sent nothing, and why.
    SendHindrance hindrance = SendHindrance::None;
    int attempts = 0;    // requests sent
    int timeouts = 0;    // attempts that received no byte
    int crcErrors = 0;   // frames received whose CRC did not match
    int badReplies = 0;  // attempts that received bytes but no reply
    // Reply and Exception: from the last request sent to the reply complete.
    Clock::duration responseTime{};
};

// "no reply (3 attempts)", "exception 04, server device failure", "bad
// reply: CRC error (3 attempts)", "port lost: ...", "no reply: the line was
// never silent for 3.5 characters, no request sent"; empty for a reply.
std::string VerdictText(const Verdict& verdict);

// What a run says once on standard error when its polls find the line never
// silent, port as the operator gave it: "tcp://127.0.0.1:5020: the line was
// never silent for 3.5 characters, so no request went out; polls fail as
// no-reply until it is".
std::string LineNeverSilentNotice(std::string_view port);

class Transaction {
public:
    // What the driver does after each call. All three may be set at once.
    struct Step {
        Bytes send;                               // write these to the port now
        std::optional<Clock::time_point> wakeAt;  // then call wake() at this time
        std::optional<Verdict> verdict;           // the transaction is over
    };

    // request is sent as it is. lineBusyUntil is when the line last carried
    // a byte, from the previous transaction's lineBusyUntil(); the request
    // waits for the silence after it.
    Transaction(std::span<const std::uint8_t> request, AwaitedReply awaited,
                TransactionSettings settings, Clock::time_point lineBusyUntil = {});

    Step start(Clock::time_point now);
    // Bytes read from the port at `now`. Bytes before the request is out
    // belong to something else: they only keep the line busy.
    Step received(std::span<const std::uint8_t> bytes, Clock::time_point now);
    // The time a Step asked for has come (a late or early call is fine).
    Step wake(Clock::time_point now);

    // No request after the one out now: a failure of it ends the
    // transaction. One that has not sent its request yet (waiting for the
    // line's silence, or not started) ends at once: nothing is on the wire
    // to wait for, and the Step carries the verdict.
    Step lastAttempt();

    bool finished() const { return m_state == State::Done; }
    // A request is out and its reply is awaited; receivedCount() bytes of
    // it (or of noise before it) have come so far.
    bool awaitingReply() const { return m_state == State::AwaitingReply; }
    std::size_t receivedCount() const { return m_received.size(); }
    // Until when the line carries this transaction's last frame; the next
    // request waits 3.5 characters after it.
    Clock::time_point lineBusyUntil() const { return m_lineBusyUntil; }

private:
    enum class State { Idle, WaitingToSend, AwaitingReply, Done };

    Step trySend(Clock::time_point now);
    // The attempt waiting to send found no silence within its timeout.
    Step giveUpSending(Clock::time_point now);
    Step endAttempt(Clock::time_point now);
    // Sends the request again while retries are left, else ends with the
    // last failure.
    Step retryOrFinish(Clock::time_point now, std::string reason,
                       SendHindrance hindrance = SendHindrance::None);
    Step finish(Verdict verdict);
    Clock::time_point replyWake() const;

    Bytes m_request;
    AwaitedReply m_awaited;
    TransactionSettings m_settings;
    State m_state = State::Idle;
    Clock::time_point m_lineBusyUntil;
    Clock::time_point m_sentAt;
    Clock::time_point m_waitingSince;  // the attempt under way began to wait to send
    int m_tries = 0;                   // attempts begun, sent or not
    Clock::time_point m_deadline;
    Clock::time_point m_lastByteAt;
    Bytes m_received;
    Verdict m_tally;
    Outcome m_lastFailure = Outcome::NoReply;
    SendHindrance m_lastHindrance = SendHindrance::None;
    std::string m_lastReason;
    ReplyFault m_lastFault;
};

}  // namespace rv::master

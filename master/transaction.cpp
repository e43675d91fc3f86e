/*
 * Decides when to send a request, when its reply is complete or overdue, and whether to try again.
 * Time and received bytes come in through start(), received() and wake(), and each answers with a
 * Step for the caller to carry out. An attempt goes from trySend() to a match in received() or a
 * failure in endAttempt() or giveUpSending(); failures meet in retryOrFinish(). m_tally adds up
 * counts over all attempts, while the m_last members describe the latest failure.
 */
#include "master/transaction.h"

#include "framing/function_codes.h"

#include <algorithm>

namespace rv::master {

std::string VerdictText(const Verdict& verdict)
{
    // A reply, every poll's usual verdict, has no text to build.
    if (verdict.outcome == Outcome::Reply)
        return {};
    const std::string attempts =
        " (" + std::to_string(verdict.attempts) + (verdict.attempts == 1 ? " attempt)" : " attempts)");
    switch (verdict.outcome) {
    case Outcome::Reply:
        return {};
    case Outcome::Exception:
        return ExceptionText(verdict.exceptionCode);
    case Outcome::NoReply:
        // The hindrance concerns the last attempt alone, so earlier attempts may have sent
        // requests: the count is shown when it is not zero.
        switch (verdict.hindrance) {
        case SendHindrance::LineNeverSilent:
            return "no reply: the line was never silent for 3.5 characters" +
                   (verdict.attempts == 0 ? std::string(", no request sent") : attempts);
        case SendHindrance::Stopped:
            return "no reply: stopped before the request was sent" +
                   (verdict.attempts == 0 ? std::string() : attempts);
        case SendHindrance::None:
            break;
        }
        return "no reply" + (verdict.reason.empty() ? std::string() : ": " + verdict.reason) + attempts;
    case Outcome::BadReply:
        return "bad reply: " + ReplyFaultText(verdict.fault) + attempts;
    case Outcome::PortLost:
        return "port lost: " + verdict.reason;
    }
    return {};
}

std::string LineNeverSilentNotice(std::string_view port)
{
    return std::string(port) +
           ": the line was never silent for 3.5 characters, so no request went out; polls fail as no-reply until "
           "it is";
}

Transaction::Transaction(std::span<const std::uint8_t> request, AwaitedReply awaited,
                         TransactionSettings settings, Clock::time_point lineBusyUntil)
    : m_request(request.begin(), request.end()), m_awaited(awaited), m_settings(settings),
      m_lineBusyUntil(lineBusyUntil)
{
}

Transaction::Step Transaction::start(Clock::time_point now)
{
    // A transaction runs once; a second start() returns an empty Step and changes nothing.
    if (m_state != State::Idle)
        return {};
    m_state = State::WaitingToSend;
    m_waitingSince = now;
    m_tries = 1;
    return trySend(now);
}

Transaction::Step Transaction::lastAttempt()
{
    switch (m_state) {
    case State::AwaitingReply:
        // Lowering the limit makes the test in retryOrFinish() fail after this attempt: on the
        // second try retries becomes 1, and 2 <= 1 is false.
        m_settings.retries = std::max(0, m_tries - 1);
        return {};
    case State::Done:
        return {};
    case State::Idle:
    case State::WaitingToSend:
        break;
    }
    // The attempt waiting now has sent nothing: an earlier one's failure is
    // the verdict, or, before any, the stop itself.
    if (m_tries > 1) {
        Verdict verdict = m_tally;
        verdict.outcome = m_lastFailure;
        verdict.reason = m_lastReason;
        verdict.fault = m_lastFault;
        verdict.hindrance = m_lastHindrance;
        return finish(std::move(verdict));
    }
    Verdict verdict = m_tally;
    verdict.outcome = Outcome::NoReply;
    verdict.hindrance = SendHindrance::Stopped;
    return finish(std::move(verdict));
}

Transaction::Step Transaction::received(std::span<const std::uint8_t> bytes, Clock::time_point now)
{
    if (bytes.empty())
        return {};
    // The busy time may lie ahead of now while the request is still being sent, so it is never
    // moved back.
    m_lineBusyUntil = std::max(m_lineBusyUntil, now);
    switch (m_state) {
    case State::Idle:
    case State::Done:
        return {};
    case State::WaitingToSend:
        // The line was just busy, so this normally returns a later wake time, or gives the attempt
        // up once its timeout has passed.
        return trySend(now);
    case State::AwaitingReply:
        break;
    }

    // The reply may come in pieces, so the whole buffer is searched again after each one.
    m_received.insert(m_received.end(), bytes.begin(), bytes.end());
    m_lastByteAt = now;
    const ReplyMatch match = FindReply(m_received, m_awaited);
    if (match.kind == ReplyMatch::Kind::Pending)
        return {{}, replyWake(), std::nullopt};
    // A gateway answering for a sensor that did not: the attempt had no
    // reply from the sensor, and is retried as a timeout is.
    if (match.kind == ReplyMatch::Kind::Exception &&
        (match.exceptionCode == kGatewayPathUnavailable || match.exceptionCode == kGatewayTargetFailed)) {
        ++m_tally.timeouts;
        m_lastFailure = Outcome::NoReply;
        return retryOrFinish(now, ExceptionText(match.exceptionCode));
    }

    Verdict verdict = m_tally;
    // Bytes ahead of the matched frame are diagnosed too, so damaged frames before a good reply
    // still count as CRC errors.
    verdict.crcErrors += DiagnoseReply(std::span(m_received).first(match.offset), m_awaited).crcErrors;
    const auto frame = std::span(m_received).subspan(match.offset, match.length);
    verdict.frame.assign(frame.begin(), frame.end());
    verdict.responseTime = now - m_sentAt;
    if (match.kind == ReplyMatch::Kind::Exception) {
        verdict.outcome = Outcome::Exception;
        verdict.exceptionCode = match.exceptionCode;
        verdict.reason = ExceptionMeaning(match.exceptionCode);
    } else {
        verdict.outcome = Outcome::Reply;
    }
    return finish(std::move(verdict));
}

Transaction::Step Transaction::wake(Clock::time_point now)
{
    switch (m_state) {
    case State::WaitingToSend:
        return trySend(now);
    case State::AwaitingReply:
        // A call before the time is due ends nothing; it gets the same wake time again.
        if (now >= replyWake())
            return endAttempt(now);
        return {{}, replyWake(), std::nullopt};
    case State::Idle:
    case State::Done:
        break;
    }
    return {};
}

Transaction::Step Transaction::trySend(Clock::time_point now)
{
    // 3.5 characters of silence mark the end of the previous frame.
    const Clock::time_point ready =
        m_lineBusyUntil + std::chrono::duration_cast<Clock::duration>(m_settings.characterTime * 7 / 2);
    // Silence is tested before the timeout, so a late wake on a line that has fallen silent still
    // sends the request.
    if (now < ready) {
        const Clock::time_point bound = m_waitingSince + m_settings.timeout;
        if (now >= bound)
            return giveUpSending(now);
        return {{}, std::min(ready, bound), std::nullopt};
    }

    // Counted here, where the request goes out, unlike m_tries, which also counts attempts that
    // send nothing.
    ++m_tally.attempts;
    m_received.clear();
    m_sentAt = now;
    // The line stays busy while the request leaves the port: 8 bytes take about 8.3 ms. The
    // deadline below runs from now, so time spent waiting for silence does not shorten the wait
    // for the reply.
    m_lineBusyUntil = now + std::chrono::duration_cast<Clock::duration>(
                                m_settings.characterTime * static_cast<long>(m_request.size()));
    m_deadline = now + m_settings.timeout;
    m_state = State::AwaitingReply;
    return {m_request, m_deadline, std::nullopt};
}

Transaction::Step Transaction::giveUpSending(Clock::time_point now)
{
    // No request went out, so neither timeouts nor badReplies is raised.
    m_lastFailure = Outcome::NoReply;
    return retryOrFinish(now, {}, SendHindrance::LineNeverSilent);
}

Clock::time_point Transaction::replyWake() const
{
    if (m_received.empty())
        return m_deadline;
    // With the default settings, a last byte 200 ms after sending ends the wait at 300 ms; one at
    // 950 ms ends it at the 1000 ms deadline, not at 1050.
    return std::min(m_deadline, m_lastByteAt + m_settings.byteGap);
}

Transaction::Step Transaction::endAttempt(Clock::time_point now)
{
    // No bytes at all is a timeout; bytes without a valid reply are a bad reply, diagnosed once
    // here, when the attempt is over.
    if (m_received.empty()) {
        ++m_tally.timeouts;
        m_lastFailure = Outcome::NoReply;
    } else {
        const ReplyDiagnosis diagnosis = DiagnoseReply(m_received, m_awaited);
        ++m_tally.badReplies;
        m_tally.crcErrors += diagnosis.crcErrors;
        m_lastFailure = Outcome::BadReply;
        m_lastFault = diagnosis.fault;
    }
    return retryOrFinish(now, {});
}

Transaction::Step Transaction::retryOrFinish(Clock::time_point now, std::string reason, SendHindrance hindrance)
{
    m_lastReason = std::move(reason);
    m_lastHindrance = hindrance;
    // With 2 retries, tries 1 and 2 lead to another attempt and try 3 ends the transaction.
    if (m_tries <= m_settings.retries) {
        ++m_tries;
        m_state = State::WaitingToSend;
        // The new attempt gets its own waiting time. Without this reset, a busy line would use up
        // the remaining tries at once, since trySend() would find the old bound already passed.
        m_waitingSince = now;
        return trySend(now);
    }
    Verdict verdict = m_tally;
    verdict.outcome = m_lastFailure;
    verdict.reason = m_lastReason;
    verdict.fault = m_lastFault;
    verdict.hindrance = m_lastHindrance;
    return finish(std::move(verdict));
}

Transaction::Step Transaction::finish(Verdict verdict)
{
    // Once Done, further calls return empty Steps, so the verdict is handed out once.
    m_state = State::Done;
    return {{}, std::nullopt, std::move(verdict)};
}

}  // namespace rv::master

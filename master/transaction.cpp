#include "master/transaction.h"

#include "framing/function_codes.h"

#include <algorithm>

namespace rv::master {

std::string VerdictText(const Verdict& verdict)
{
    const std::string attempts =
        " (" + std::to_string(verdict.attempts) + (verdict.attempts == 1 ? " attempt)" : " attempts)");
    switch (verdict.outcome) {
    case Outcome::Reply:
        return {};
    case Outcome::Exception:
        return ExceptionText(verdict.exceptionCode);
    case Outcome::NoReply:
        return "no reply" + (verdict.reason.empty() ? std::string() : ": " + verdict.reason) + attempts;
    case Outcome::BadReply:
        return "bad reply: " + verdict.reason + attempts;
    case Outcome::PortLost:
        return "port lost: " + verdict.reason;
    }
    return {};
}

Transaction::Transaction(std::span<const std::uint8_t> request, AwaitedReply awaited,
                         TransactionSettings settings, Clock::time_point lineBusyUntil)
    : m_request(request.begin(), request.end()), m_awaited(awaited), m_settings(settings),
      m_lineBusyUntil(lineBusyUntil)
{
}

Transaction::Step Transaction::start(Clock::time_point now)
{
    if (m_state != State::Idle)
        return {};
    m_state = State::WaitingToSend;
    return trySend(now);
}

Transaction::Step Transaction::received(std::span<const std::uint8_t> bytes, Clock::time_point now)
{
    if (bytes.empty())
        return {};
    m_lineBusyUntil = std::max(m_lineBusyUntil, now);
    switch (m_state) {
    case State::Idle:
    case State::Done:
        return {};
    case State::WaitingToSend:
        return trySend(now);
    case State::AwaitingReply:
        break;
    }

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
    if (now < ready)
        return {{}, ready, std::nullopt};

    ++m_tally.attempts;
    m_received.clear();
    m_sentAt = now;
    m_lineBusyUntil = now + std::chrono::duration_cast<Clock::duration>(
                                m_settings.characterTime * static_cast<long>(m_request.size()));
    m_deadline = now + m_settings.timeout;
    m_state = State::AwaitingReply;
    return {m_request, m_deadline, std::nullopt};
}

Clock::time_point Transaction::replyWake() const
{
    if (m_received.empty())
        return m_deadline;
    return std::min(m_deadline, m_lastByteAt + m_settings.byteGap);
}

Transaction::Step Transaction::endAttempt(Clock::time_point now)
{
    std::string reason;
    if (m_received.empty()) {
        ++m_tally.timeouts;
        m_lastFailure = Outcome::NoReply;
    } else {
        const ReplyDiagnosis diagnosis = DiagnoseReply(m_received, m_awaited);
        ++m_tally.badReplies;
        m_tally.crcErrors += diagnosis.crcErrors;
        m_lastFailure = Outcome::BadReply;
        reason = diagnosis.reason;
    }
    return retryOrFinish(now, std::move(reason));
}

Transaction::Step Transaction::retryOrFinish(Clock::time_point now, std::string reason)
{
    if (m_tally.attempts <= m_settings.retries) {
        m_state = State::WaitingToSend;
        return trySend(now);
    }
    Verdict verdict = m_tally;
    verdict.outcome = m_lastFailure;
    verdict.reason = std::move(reason);
    return finish(std::move(verdict));
}

Transaction::Step Transaction::finish(Verdict verdict)
{
    m_state = State::Done;
    return {{}, std::nullopt, std::move(verdict)};
}

}  // namespace rv::master

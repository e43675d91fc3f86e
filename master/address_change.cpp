#include "master/address_change.h"

#include "framing/request_frames.h"

#include <algorithm>

namespace rv::master {

namespace {

// A clean answer (data or an exception) from the sensor at station. A read at
// the common address 250 is answered from the sensor's own address.
bool answeredFrom(const Verdict& verdict, std::uint8_t station)
{
    return (verdict.outcome == Outcome::Reply || verdict.outcome == Outcome::Exception) && !verdict.frame.empty() &&
           verdict.frame[0] == station;
}

bool answeredFromElsewhere(const Verdict& verdict, std::uint8_t station)
{
    return (verdict.outcome == Outcome::Reply || verdict.outcome == Outcome::Exception) && !verdict.frame.empty() &&
           verdict.frame[0] != station;
}

}  // namespace

AddressChange::AddressChange(std::uint8_t oldAddress, std::uint8_t newAddress, bool oldAnswered, int writeAttempts)
    : m_old(oldAddress), m_new(newAddress), m_oldAnswered(oldAnswered), m_writeAttempts(std::max(writeAttempts, 1))
{
}

std::optional<AddressChange::Request> AddressChange::start()
{
    return m_oldAnswered ? afterOldAnswered() : read(State::CheckingOld, m_old);
}

std::optional<AddressChange::Request> AddressChange::next(const Verdict& verdict)
{
    if (verdict.outcome == Outcome::PortLost)
        return finish(AddressChangeResult::PortLost);
    switch (m_state) {
    case State::CheckingOld:
        m_atOld = verdict;
        return answeredFrom(verdict, m_old) ? afterOldAnswered() : finish(AddressChangeResult::OldDoesNotAnswer);
    case State::CheckingNew:
        m_atNew = verdict;
        return afterNewChecked(verdict);
    case State::Writing:
        m_written = verdict;
        if (verdict.outcome == Outcome::Exception)
            return finish(AddressChangeResult::WriteRefused);
        // An echo, none or a garbled one: only a read at the new address
        // tells whether the change took.
        return read(State::Confirming, m_new);
    case State::Confirming:
        m_atNew = verdict;
        return afterConfirmation(verdict);
    case State::CheckingOldAfterWrite:
        m_atOld = verdict;
        return afterOldChecked(verdict);
    case State::Done:
        break;
    }
    return std::nullopt;
}

std::optional<AddressChange::Request> AddressChange::afterOldAnswered()
{
    if (m_new == m_old)
        return finish(AddressChangeResult::AlreadyThere);
    return read(State::CheckingNew, m_new);
}

std::optional<AddressChange::Request> AddressChange::afterNewChecked(const Verdict& verdict)
{
    if (verdict.outcome == Outcome::NoReply)
        return write();
    // Every sensor answers 250: the new address 250 is free only when the
    // sensor being changed is the one that answers it, alone.
    if (m_new == kCommonAddress && verdict.outcome == Outcome::Reply && answeredFrom(verdict, m_old))
        return write();
    // A reply, an exception or garbled bytes: a sensor, or several, is there.
    return finish(AddressChangeResult::NewTaken);
}

std::optional<AddressChange::Request> AddressChange::afterConfirmation(const Verdict& verdict)
{
    if (verdict.outcome == Outcome::Reply && answeredFrom(verdict, m_new))
        return finish(m_written->outcome == Outcome::Reply ? AddressChangeResult::Changed
                                                           : AddressChangeResult::ChangedEchoLost);
    // Silence, or (at 250) the sensor answering from another address: ask
    // the old address whether the write took.
    if (verdict.outcome == Outcome::NoReply || answeredFromElsewhere(verdict, m_new))
        return read(State::CheckingOldAfterWrite, m_old);
    return finish(AddressChangeResult::NewUnclear);
}

std::optional<AddressChange::Request> AddressChange::afterOldChecked(const Verdict& verdict)
{
    if (!answeredFrom(verdict, m_old))
        return finish(AddressChangeResult::Lost);
    // An echoed write that did not take will not take when sent again (a
    // locked sensor); an unechoed one may not have arrived at all.
    if (m_written->outcome == Outcome::Reply)
        return finish(AddressChangeResult::NotTaken);
    return m_writes < m_writeAttempts ? write() : finish(AddressChangeResult::NoEcho);
}

std::optional<AddressChange::Request> AddressChange::read(State state, std::uint8_t station)
{
    m_state = state;
    return Request{Action::Read, station};
}

std::optional<AddressChange::Request> AddressChange::write()
{
    m_state = State::Writing;
    ++m_writes;
    return Request{Action::Write, m_old};
}

std::optional<AddressChange::Request> AddressChange::finish(AddressChangeResult result)
{
    m_state = State::Done;
    m_result = result;
    return std::nullopt;
}

}  // namespace rv::master

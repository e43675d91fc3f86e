#pragma once

#include "master/transaction.h"

#include <cstdint>
#include <optional>

namespace rv::master {

// What an address change came to.
enum class AddressChangeResult {
    Undecided,         // requests are still to be run
    Changed,           // the write was echoed and the sensor answers at the new address
    ChangedEchoLost,   // no good echo, but the sensor answers at the new address
    AlreadyThere,      // the new address is the old one, which answers: nothing written
    OldDoesNotAnswer,  // nothing answers cleanly at the old address: nothing written
    NewTaken,          // something answers at the new address: nothing written
    WriteRefused,      // the sensor answered the write with an exception
    NotTaken,          // echoed, yet the sensor answers at the old address only
    NoEcho,            // every write went unechoed and the sensor stayed at the old address
    NewUnclear,        // after the write the new address gave a bad or exception reply
    Lost,              // after the write neither address answers: the address is unknown
    PortLost,
};

// Changing a sensor's address so that a line never ends up with two sensors
// at one address, nor with one at an address nobody knows. As a pure state
// machine: it says which request comes next and judges each verdict; the
// driver runs the requests.
//
// Before the write the old address must answer (unless the caller has just
// seen it answer, as a read at the common address 250 does) and the new one
// must be silent. The write goes to the old address once per attempt, never
// retried blindly: whatever became of its echo, a read at the new address
// follows, and the change counts as done when that read is answered there.
// When the new address is silent a read at the old one tells a write that
// did not take (write again, within the attempts) from a sensor that is
// nowhere to be found.
//
// Every read is of register 0, one register: its reply carries the station
// that answered. The driver runs reads with the command's retries: one lost
// reply while the new address is checked would let two sensors share it,
// which only unplugging one of them undoes, where a needless refusal costs a
// second try. Each write goes out as a single attempt; the attempts of the
// write are counted here.
class AddressChange {
public:
    enum class Action { Read, Write };
    struct Request {
        Action action = Action::Read;
        std::uint8_t station = 0;  // where the request goes
    };

    // oldAnswered: the old address was just seen answering, so it is not
    // read again. writeAttempts: at least 1.
    AddressChange(std::uint8_t oldAddress, std::uint8_t newAddress, bool oldAnswered, int writeAttempts);

    // The first request; none when the change is decided without one.
    std::optional<Request> start();
    // The verdict of the request last returned; the next request, none once
    // the result is decided.
    std::optional<Request> next(const Verdict& verdict);

    AddressChangeResult result() const { return m_result; }
    std::uint8_t oldAddress() const { return m_old; }
    std::uint8_t newAddress() const { return m_new; }
    int writes() const { return m_writes; }
    // The verdicts behind the result: the last write, and the last read at
    // each address.
    const std::optional<Verdict>& written() const { return m_written; }
    const std::optional<Verdict>& atNew() const { return m_atNew; }
    const std::optional<Verdict>& atOld() const { return m_atOld; }

private:
    enum class State { CheckingOld, CheckingNew, Writing, Confirming, CheckingOldAfterWrite, Done };

    std::optional<Request> afterOldAnswered();
    std::optional<Request> afterNewChecked(const Verdict& verdict);
    std::optional<Request> afterConfirmation(const Verdict& verdict);
    std::optional<Request> afterOldChecked(const Verdict& verdict);
    std::optional<Request> read(State state, std::uint8_t station);
    std::optional<Request> write();
    std::optional<Request> finish(AddressChangeResult result);

    std::uint8_t m_old;
    std::uint8_t m_new;
    bool m_oldAnswered;
    int m_writeAttempts;
    int m_writes = 0;
    State m_state = State::CheckingOld;
    AddressChangeResult m_result = AddressChangeResult::Undecided;
    std::optional<Verdict> m_written;
    std::optional<Verdict> m_atNew;
    std::optional<Verdict> m_atOld;
};

}  // namespace rv::master

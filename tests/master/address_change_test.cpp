// The address change as a step machine, driven by a script of what the line
// answers: each row lists the requests the change must make, in order, with
// the verdict each gets, and what the change comes to.

#include "master/address_change.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using rv::master::AddressChange;
using rv::master::AddressChangeResult;
using rv::master::Outcome;
using rv::master::Verdict;
using Action = AddressChange::Action;

// The head of a frame is all the change looks at: the station that answered.
Verdict reply(std::uint8_t station)
{
    Verdict verdict;
    verdict.outcome = Outcome::Reply;
    // Bytes after the station are filler here; the last two stand where a CRC would be and are
    // left zero.
    verdict.frame = {station, 0x03, 0x02, 0x0D, 0x80, 0x00, 0x00};
    return verdict;
}

Verdict exception(std::uint8_t station)
{
    Verdict verdict;
    verdict.outcome = Outcome::Exception;
    // 0x83 is function 03 with its high bit set, the mark of a Modbus exception; the station still
    // leads the frame.
    verdict.frame = {station, 0x83, 0x04, 0x00, 0x00};
    return verdict;
}

Verdict withOutcome(Outcome outcome)
{
    Verdict verdict;
    verdict.outcome = outcome;
    return verdict;
}

// NoReply and BadReply are kept apart because silence at the new address means it is free, while a
// garble means something is there.
const Verdict kSilence = withOutcome(Outcome::NoReply);
const Verdict kGarble = withOutcome(Outcome::BadReply);
const Verdict kPortLost = withOutcome(Outcome::PortLost);

// One step of the script: the request the change must make and the verdict the test hands back for
// it.
struct Exchange {
    Action action;
    std::uint8_t station;
    Verdict verdict;
};

Exchange readAt(std::uint8_t station, Verdict verdict)
{
    return {Action::Read, station, std::move(verdict)};
}

// A Reply verdict to a write stands for its echo, even though reply() fills in a read's function
// code.
Exchange writeAt(std::uint8_t station, Verdict verdict)
{
    return {Action::Write, station, std::move(verdict)};
}

struct ChangeRow {
    const char* name;
    std::uint8_t oldAddress;
    std::uint8_t newAddress;
    // True when the old address has already been heard: the change then skips its opening read
    // there.
    bool oldAnswered;
    // Limit on writes, not on requests: with 2, NoEchoWithinTheAttempts writes twice but makes
    // seven requests.
    int writeAttempts;
    // Empty when the change must decide without a request: start() then returns none.
    std::vector<Exchange> script;
    // Changed and ChangedEchoLost differ by the echo of the last write: a first write lost and a
    // second one echoed still gives Changed.
    AddressChangeResult result;
};

// GoogleTest finds this through the argument's namespace and prints the row's name instead of its
// raw bytes.
void PrintTo(const ChangeRow& row, std::ostream* out)
{
    *out << row.name;
}

class AddressChanges : public testing::TestWithParam<ChangeRow> {};

// The change touches no line itself: it hands out a request, takes the verdict and returns the
// next request, or none once it has decided.
TEST_P(AddressChanges, MakeTheScriptedRequestsAndComeToTheResult)
{
    const ChangeRow& row = GetParam();
    AddressChange change(row.oldAddress, row.newAddress, row.oldAnswered, row.writeAttempts);
    auto request = change.start();
    std::size_t step = 0;
    // Ends on whichever runs out first, the requests or the script; the two checks below tell
    // which, as step falls short or a request is left over.
    for (; request && step < row.script.size(); ++step) {
        const Exchange& expected = row.script[step];
        EXPECT_EQ(request->action, expected.action) << "request " << step;
        EXPECT_EQ(request->station, expected.station) << "request " << step;
        // The scripted verdict goes in even after a mismatch above, so one wrong step can make
        // later ones fail too.
        request = change.next(expected.verdict);
    }
    EXPECT_EQ(step, row.script.size()) << "the change decided before the script ended";
    // The message is evaluated only on failure, when request holds a value to dereference.
    EXPECT_FALSE(request) << "a request beyond the script, to station " << int(request->station);
    EXPECT_EQ(change.result(), row.result);
}

// In outline: read the old address, read the new one, write, then read the new one again. Silence
// at the new address clears the way for the write; a garble or an exception there means it is
// taken. If the new address is silent after the write, the old one is read, and an answer leads to
// another write only when the last one had no echo and attempts remain. At 250 the answering
// station decides: a 4 is the very sensor being moved from 4, so the write goes ahead, while a 6
// gives NewTaken.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressChanges,
    testing::Values(
        ChangeRow{"EchoedAndConfirmed", 1, 9, false, 3,
                  {readAt(1, reply(1)), readAt(9, kSilence), writeAt(1, reply(1)), readAt(9, reply(9))},
                  AddressChangeResult::Changed},
        ChangeRow{"OldFoundAtTheCommonAddressIsNotReadAgain", 4, 9, true, 3,
                  {readAt(9, kSilence), writeAt(4, reply(4)), readAt(9, reply(9))}, AddressChangeResult::Changed},
        ChangeRow{"LostEchoConfirmedAtTheNewAddress", 1, 9, false, 3,
                  {readAt(1, reply(1)), readAt(9, kSilence), writeAt(1, kSilence), readAt(9, reply(9))},
                  AddressChangeResult::ChangedEchoLost},
        ChangeRow{"GarbledEchoConfirmedAtTheNewAddress", 1, 9, false, 3,
                  {readAt(1, reply(1)), readAt(9, kSilence), writeAt(1, kGarble), readAt(9, reply(9))},
                  AddressChangeResult::ChangedEchoLost},
        ChangeRow{"UnechoedWriteThatDidNotTakeIsSentAgain", 1, 9, false, 3,
                  {readAt(1, reply(1)), readAt(9, kSilence), writeAt(1, kSilence), readAt(9, kSilence),
                   readAt(1, reply(1)), writeAt(1, reply(1)), readAt(9, reply(9))},
                  AddressChangeResult::Changed},
        ChangeRow{"NoEchoWithinTheAttempts", 1, 9, true, 2,
                  {readAt(9, kSilence), writeAt(1, kSilence), readAt(9, kSilence), readAt(1, reply(1)),
                   writeAt(1, kSilence), readAt(9, kSilence), readAt(1, reply(1))},
                  AddressChangeResult::NoEcho},
        ChangeRow{"EchoedButStillAtTheOldAddressIsNotSentAgain", 1, 9, true, 3,
                  {readAt(9, kSilence), writeAt(1, reply(1)), readAt(9, kSilence), readAt(1, reply(1))},
                  AddressChangeResult::NotTaken},
        ChangeRow{"NeitherAddressAnswersAfterTheWrite", 1, 9, true, 3,
                  {readAt(9, kSilence), writeAt(1, kSilence), readAt(9, kSilence), readAt(1, kSilence)},
                  AddressChangeResult::Lost},
        ChangeRow{"GarbleAtTheOldAddressIsNoSignOfTheSensor", 1, 9, true, 3,
                  {readAt(9, kSilence), writeAt(1, reply(1)), readAt(9, kSilence), readAt(1, kGarble)},
                  AddressChangeResult::Lost},
        ChangeRow{"ExceptionAtTheNewAddressIsNotAConfirmation", 1, 9, true, 3,
                  {readAt(9, kSilence), writeAt(1, reply(1)), readAt(9, exception(9))},
                  AddressChangeResult::NewUnclear},
        ChangeRow{"WriteAnsweredWithAnException", 1, 9, true, 3, {readAt(9, kSilence), writeAt(1, exception(1))},
                  AddressChangeResult::WriteRefused},
        ChangeRow{"NewAddressAnswers", 1, 5, false, 3, {readAt(1, reply(1)), readAt(5, reply(5))},
                  AddressChangeResult::NewTaken},
        ChangeRow{"NewAddressAnswersWithAnException", 1, 5, true, 3, {readAt(5, exception(5))},
                  AddressChangeResult::NewTaken},
        ChangeRow{"NewAddressGarbled", 1, 5, true, 3, {readAt(5, kGarble)}, AddressChangeResult::NewTaken},
        ChangeRow{"OldAddressSilent", 3, 9, false, 3, {readAt(3, kSilence)}, AddressChangeResult::OldDoesNotAnswer},
        ChangeRow{"OldAddressGarbled", 3, 9, false, 3, {readAt(3, kGarble)}, AddressChangeResult::OldDoesNotAnswer},
        ChangeRow{"OldAddressAnswersWithAnException", 3, 9, false, 3,
                  {readAt(3, exception(3)), readAt(9, kSilence), writeAt(3, reply(3)), readAt(9, reply(9))},
                  AddressChangeResult::Changed},
        ChangeRow{"NewIsOldAndAnswers", 7, 7, false, 3, {readAt(7, reply(7))}, AddressChangeResult::AlreadyThere},
        ChangeRow{"NewIsOldFoundAtTheCommonAddress", 7, 7, true, 3, {}, AddressChangeResult::AlreadyThere},
        ChangeRow{"NewIsOldButSilent", 7, 7, false, 3, {readAt(7, kSilence)}, AddressChangeResult::OldDoesNotAnswer},
        ChangeRow{"CommonAddressAnsweredByTheLoneSensor", 4, 250, true, 3,
                  {readAt(250, reply(4)), writeAt(4, reply(4)), readAt(250, reply(250))}, AddressChangeResult::Changed},
        ChangeRow{"CommonAddressOnASharedLine", 4, 250, true, 3, {readAt(250, kGarble)}, AddressChangeResult::NewTaken},
        ChangeRow{"CommonAddressAnsweredByAnotherSensor", 4, 250, true, 3, {readAt(250, reply(6))},
                  AddressChangeResult::NewTaken},
        ChangeRow{"CommonAddressStillAnsweredFromTheOldOne", 4, 250, true, 3,
                  {readAt(250, reply(4)), writeAt(4, reply(4)), readAt(250, reply(4)), readAt(4, reply(4))},
                  AddressChangeResult::NotTaken},
        ChangeRow{"PortLostBeforeTheWrite", 1, 9, false, 3, {readAt(1, reply(1)), readAt(9, kPortLost)},
                  AddressChangeResult::PortLost},
        ChangeRow{"PortLostDuringTheWrite", 1, 9, true, 3, {readAt(9, kSilence), writeAt(1, kPortLost)},
                  AddressChangeResult::PortLost}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

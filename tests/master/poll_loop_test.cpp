#include "framing/crc16.h"
#include "master/poll_loop.h"

#include "event_wait.h"
#include "scripted_line.h"
#include "scripted_sensors.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <vector>

// The poll loop's rules on a scripted line: the sensors of the simulator's
// model answer in memory, and the line loses, delays, garbles or drops what
// a row says. Real timers, short intervals: every wait is bounded.

namespace {

using namespace std::chrono_literals;
using rv::master::OpenFailure;
using rv::master::Outcome;
using rv::master::PollLoop;
using rv::master::PollPlan;
using rv::master::PollRecord;
using rv::master::PortOpening;
using rv::master::ModbusMaster;
using rv::testing::LineAnswer;
using rv::testing::PumpUntil;
using rv::testing::ScriptedLine;
using rv::testing::ScriptedSensors;
using Clock = std::chrono::steady_clock;

constexpr int kBoundMs = 10000;
// A timer may fire within its millisecond, never sooner.
constexpr auto kTimerSlack = 1ms;
// Longer than the plans' interval, so a reopen on the interval's beat shows.
constexpr auto kReopenDelay = 150ms;

std::vector<std::uint8_t> withCrc(std::vector<std::uint8_t> frame)
{
    const std::uint16_t crc = rv::Crc16Value(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));  // the low byte goes first
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// A loop over a master over the scripted line, and all the loop says.
class ScriptedPoll : public ::testing::Test {
protected:
    void SetUp() override
    {
        line.responder = [this](std::span<const std::uint8_t> request) { return sensors.answer(request); };
        QObject::connect(&loop, &PollLoop::polled, [this](const PollRecord& record) { records.push_back(record); });
        QObject::connect(&loop, &PollLoop::roundFinished, [this] { roundEnds.push_back(Clock::now()); });
        QObject::connect(&loop, &PollLoop::portLost, [this](const QString& why) { lost.push_back(why); });
        QObject::connect(&loop, &PollLoop::portRestored, [this] { ++restored; });
        QObject::connect(&loop, &PollLoop::openFailed,
                         [this](const PortOpening& opening) { openFailures.push_back(opening); });
        QObject::connect(&loop, &PollLoop::lineSilenceChanged, [this](bool never) { silence.push_back(never); });
        QObject::connect(&loop, &PollLoop::finished, [this] { finished = true; });
    }
    void TearDown() override { loop.stop(); }

    static PollPlan plan(std::vector<std::uint8_t> addresses, std::chrono::milliseconds interval)
    {
        PollPlan plan;
        plan.port = QStringLiteral("/dev/scripted");
        plan.addresses = std::move(addresses);
        plan.interval = interval;
        plan.transaction.timeout = 40ms;
        plan.transaction.byteGap = 20ms;
        plan.transaction.retries = 1;
        plan.reopenDelay = kReopenDelay;
        return plan;
    }
    std::vector<Outcome> outcomes(std::size_t from, std::size_t count) const
    {
        std::vector<Outcome> result;
        for (std::size_t i = from; i < std::min(records.size(), from + count); ++i)
            result.push_back(records[i].outcome);
        return result;
    }
    // When each request to address was written.
    std::vector<Clock::time_point> requestsTo(std::uint8_t address) const
    {
        std::vector<Clock::time_point> times;
        for (const auto& heard : line.heard())
            if (!heard.bytes.empty() && heard.bytes.front() == address)
                times.push_back(heard.at);
        return times;
    }

    ScriptedSensors sensors;
    ScriptedLine line;
    ModbusMaster master{nullptr, line.factory()};
    PollLoop loop{master};
    std::vector<PollRecord> records;
    std::vector<Clock::time_point> roundEnds;
    std::vector<QString> lost;
    int restored = 0;
    std::vector<PortOpening> openFailures;
    std::vector<bool> silence;
    bool finished = false;
};

// A plan the loop cannot run starts nothing, and the port is not touched.
TEST(PollLoop, RefusesAPlanWithoutAddressesOrInterval)
{
    ModbusMaster master;
    PollLoop loop(master);
    PollPlan noAddresses;
    noAddresses.port = QStringLiteral("/dev/rv7316e-no-such-port");
    EXPECT_FALSE(loop.start(noAddresses));
    EXPECT_FALSE(loop.running());

    PollPlan noInterval = noAddresses;
    noInterval.addresses = {1};
    noInterval.interval = std::chrono::milliseconds(0);
    EXPECT_FALSE(loop.start(noInterval));
    EXPECT_FALSE(loop.running());
    EXPECT_TRUE(master.device().isEmpty());
}

// ---- The beat ----

struct BeatRow {
    const char* name;
    // Requests (in the order written, from 0) answered only this late.
    std::set<std::size_t> slowRequests;
    int slowRounds;  // rounds that outlast the interval
};

class Beat : public ScriptedPoll, public ::testing::WithParamInterface<BeatRow> {};

// Rounds start on the interval's beat; a round that outlasts the interval
// is followed at once by the next, which starts a new beat: the rounds it
// missed are never caught up.
TEST_P(Beat, RoundsKeepTheIntervalAndNeverBacklog)
{
    constexpr auto kInterval = 150ms;
    constexpr int kRounds = 5;
    line.responder = [this, kInterval](std::span<const std::uint8_t> request) {
        LineAnswer answer = sensors.answer(request);
        if (GetParam().slowRequests.contains(line.heard().size() - 1))
            answer.delay = 2 * kInterval;
        return answer;
    };
    PollPlan run = plan({1, 2}, kInterval);
    run.transaction.timeout = 4 * kInterval;
    run.rounds = kRounds;
    // The beat: the run's start, one interval on from each round's, or the
    // end of a round that outlasted its interval. Each bound is at or before
    // the loop's own time, so a round that starts before it is early.
    auto beat = Clock::now();
    ASSERT_TRUE(loop.start(run));
    ASSERT_TRUE(PumpUntil([&] { return finished; }, kBoundMs));

    const auto starts = requestsTo(1);
    ASSERT_EQ(starts.size(), std::size_t{kRounds});
    ASSERT_EQ(roundEnds.size(), std::size_t{kRounds});
    int slowRounds = 0;
    for (std::size_t k = 1; k < starts.size(); ++k) {
        SCOPED_TRACE(k);
        if (roundEnds[k - 1] > beat + kInterval) {
            ++slowRounds;
            beat = roundEnds[k - 1];
            EXPECT_GE(starts[k], beat);
            EXPECT_LT(starts[k] - beat, kInterval) << "waited for a beat instead of starting at once";
        } else {
            beat += kInterval;
            EXPECT_GE(starts[k], beat - kTimerSlack) << "a round before its beat";
        }
    }
    EXPECT_EQ(slowRounds, GetParam().slowRounds);
    EXPECT_EQ(outcomes(0, records.size()), std::vector<Outcome>(2 * kRounds, Outcome::Reply));
}

INSTANTIATE_TEST_SUITE_P(ScriptedLine, Beat,
                         ::testing::Values(BeatRow{"EveryRoundOnItsBeat", {}, 0},
                                           // Round 2's second sensor answers after two intervals.
                                           BeatRow{"ASlowRoundStartsANewBeat", {3}, 1},
                                           BeatRow{"TwoSlowRoundsInARow", {3, 5}, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

// A silent sensor costs its own timeout and retries in each round and
// nothing more; the rounds keep the beat.
TEST_F(ScriptedPoll, ASilentSensorCostsOnlyItsOwnTimeouts)
{
    constexpr auto kTimeout = 50ms;
    constexpr auto kInterval = 300ms;
    constexpr std::size_t kRounds = 3;
    line.responder = [this](std::span<const std::uint8_t> request) {
        return request.front() == 2 ? LineAnswer{} : sensors.answer(request);
    };
    PollPlan run = plan({1, 2, 3}, kInterval);
    run.transaction.timeout = kTimeout;
    run.rounds = static_cast<long>(kRounds);
    const auto began = Clock::now();
    ASSERT_TRUE(loop.start(run));
    ASSERT_TRUE(PumpUntil([&] { return finished; }, kBoundMs));

    for (std::size_t round = 0; round < kRounds; ++round)
        EXPECT_EQ(outcomes(3 * round, 3), (std::vector<Outcome>{Outcome::Reply, Outcome::NoReply, Outcome::Reply}));
    EXPECT_EQ(requestsTo(2).size(), 2 * kRounds) << "one retry a round";
    const auto first = requestsTo(1);
    const auto third = requestsTo(3);
    ASSERT_EQ(first.size(), kRounds);
    ASSERT_EQ(third.size(), kRounds);
    for (std::size_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Two attempts at the silent sensor; generous bounds for a busy machine.
        EXPECT_GE(third[round] - first[round], 2 * kTimeout);
        EXPECT_LT(third[round] - first[round], 2 * kTimeout + 250ms);
        EXPECT_GE(first[round], began + round * kInterval - kTimerSlack) << "before its beat";
    }
}

// ---- Loss and return ----

struct LossRow {
    const char* name;
    bool gateway;  // reopening is a connection refused until it is back
    int failedReopens;
    // The request (from 0) whose answer is the port vanishing; none: the
    // port vanishes between rounds 1 and 2.
    std::optional<std::size_t> vanishingAt;
    std::vector<Outcome> lostRound;  // round 2's records
};

class LossAndReturn : public ScriptedPoll, public ::testing::WithParamInterface<LossRow> {};

// A loss ends the round with a port-lost record for each sensor not yet
// polled, is said once however often the reopening fails, is retried after each
// reopen delay, and polling resumes on a new beat when the port returns.
TEST_P(LossAndReturn, SaysItOnceReopensAndResumes)
{
    const LossRow& row = GetParam();
    if (row.gateway)
        line.gateway = ScriptedLine::Gateway{5ms};
    line.responder = [&](std::span<const std::uint8_t> request) {
        if (row.vanishingAt == line.heard().size() - 1)
            return LineAnswer{{}, 5ms, true};
        return sensors.answer(request);
    };
    if (!row.vanishingAt)
        QObject::connect(&loop, &PollLoop::roundFinished, &loop, [&] {
            if (roundEnds.size() == 1)
                QTimer::singleShot(10ms, &loop, [&] { line.vanish(); });
        });
    line.missingOpens = row.failedReopens;
    ASSERT_TRUE(loop.start(plan({1, 2, 3}, 100ms)));
    ASSERT_TRUE(PumpUntil([&] { return records.size() >= 9; }, kBoundMs));

    EXPECT_EQ(outcomes(0, 3), std::vector<Outcome>(3, Outcome::Reply));
    EXPECT_EQ(outcomes(3, 3), row.lostRound);
    EXPECT_EQ(outcomes(6, 3), std::vector<Outcome>(3, Outcome::Reply));
    EXPECT_NE(records[5].detail.find(ScriptedLine::kGoneWords), std::string::npos) << records[5].detail;
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_TRUE(lost.front().contains(QLatin1String(ScriptedLine::kGoneWords))) << lost.front().toStdString();
    EXPECT_TRUE(openFailures.empty()) << "a loss is said once, as a loss";
    EXPECT_EQ(restored, 1);

    // The first open, those that failed, the return; each the reopen delay
    // after the last.
    const auto& opens = line.openAttempts();
    ASSERT_EQ(opens.size(), static_cast<std::size_t>(2 + row.failedReopens));
    EXPECT_GE(opens[1] - roundEnds[1], kReopenDelay - kTimerSlack);
    for (std::size_t i = 2; i < opens.size(); ++i)
        EXPECT_GE(opens[i] - opens[i - 1], kReopenDelay - kTimerSlack);
    // The new beat counts from the return.
    const auto starts = requestsTo(1);
    ASSERT_FALSE(starts.empty());
    EXPECT_GE(starts.back(), opens.back());
}

INSTANTIATE_TEST_SUITE_P(
    ScriptedLine, LossAndReturn,
    ::testing::Values(
        LossRow{"AtTheRoundsFirstSensor", false, 1, 3, {Outcome::PortLost, Outcome::PortLost, Outcome::PortLost}},
        LossRow{"AtTheRoundsLastSensor", false, 0, 5, {Outcome::Reply, Outcome::Reply, Outcome::PortLost}},
        LossRow{"BetweenRounds", false, 0, std::nullopt, {Outcome::PortLost, Outcome::PortLost, Outcome::PortLost}},
        LossRow{"AGatewaysConnectionEnds", true, 0, 4, {Outcome::Reply, Outcome::PortLost, Outcome::PortLost}},
        LossRow{"AGatewayBetweenRoundsRefusedOnce", true, 1, std::nullopt,
                {Outcome::PortLost, Outcome::PortLost, Outcome::PortLost}}),
    [](const auto& row) { return std::string(row.param.name); });

// A device goes away; a connection made in the background ends: the loss
// says which, from what the backend reports, not from the port's name.
struct LossWordsRow {
    const char* name;
    bool connectsInBackground;
    const char* said;
};

class LossWords : public ScriptedPoll, public ::testing::WithParamInterface<LossWordsRow> {};

TEST_P(LossWords, SayWhatWasLost)
{
    if (GetParam().connectsInBackground)
        line.gateway = ScriptedLine::Gateway{};
    line.script.push_back({{}, 2ms, true});
    ASSERT_TRUE(loop.start(plan({1}, 100ms)));
    ASSERT_TRUE(PumpUntil([&] { return !lost.empty(); }, kBoundMs));
    EXPECT_EQ(lost.front().toStdString(), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    ScriptedLine, LossWords,
    ::testing::Values(LossWordsRow{"ADevice", false, "/dev/scripted went away (the scripted device was removed)"},
                      LossWordsRow{"AConnection", true, "/dev/scripted: the scripted device was removed"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Retries and their counts ----

enum class Reply { Sensor, Silence, Garbage, BadCrc, Exception };

struct RetryRow {
    const char* name;
    std::vector<Reply> answers;  // in turn, for one sensor polled once
    int retries;
    Outcome outcome;
    long requests, timeouts, crcErrors, badReplies, exceptions;
};

class Retries : public ScriptedPoll, public ::testing::WithParamInterface<RetryRow> {};

// Each missing or bad reply costs a retry and is counted by its kind; an
// exception is an answer and costs none.
TEST_P(Retries, CountEachAttemptByWhatCame)
{
    const RetryRow& row = GetParam();
    line.responder = nullptr;  // silent once the script is played
    for (const Reply answer : row.answers) {
        std::vector<std::uint8_t> bytes;
        switch (answer) {
        case Reply::Sensor:
            bytes = sensors.replyTo(1);
            break;
        case Reply::Silence:
            break;
        case Reply::Garbage:
            bytes = {0x55, 0x55, 0x55};
            break;
        case Reply::BadCrc:
            bytes = sensors.replyTo(1);
            bytes.back() ^= 0x01;
            break;
        case Reply::Exception:
            bytes = withCrc({0x01, 0x83, 0x02});
            break;
        }
        line.script.push_back({bytes, 2ms});
    }
    PollPlan run = plan({1}, 100ms);
    run.transaction.retries = row.retries;
    run.rounds = 1;
    ASSERT_TRUE(loop.start(run));
    ASSERT_TRUE(PumpUntil([&] { return finished; }, kBoundMs));

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, row.outcome) << records[0].detail;
    const auto& counts = loop.statistics();
    EXPECT_EQ(counts.requests, row.requests);
    EXPECT_EQ(line.heard().size(), static_cast<std::size_t>(row.requests));
    EXPECT_EQ(counts.timeouts, row.timeouts);
    EXPECT_EQ(counts.crcErrors, row.crcErrors);
    EXPECT_EQ(counts.badReplies, row.badReplies);
    EXPECT_EQ(counts.exceptions, row.exceptions);
    EXPECT_EQ(counts.replies, row.outcome == Outcome::Reply ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    ScriptedLine, Retries,
    ::testing::Values(
        // name, answers, retries, outcome, requests, timeouts, crc, bad, exceptions
        RetryRow{"AnsweredAtOnce", {Reply::Sensor}, 2, Outcome::Reply, 1, 0, 0, 0, 0},
        RetryRow{"SilentOnceThenAnswered", {Reply::Silence, Reply::Sensor}, 2, Outcome::Reply, 2, 1, 0, 0, 0},
        RetryRow{"SilentOnEveryAttempt", {}, 2, Outcome::NoReply, 3, 3, 0, 0, 0},
        RetryRow{"NoRetriesOneAttempt", {}, 0, Outcome::NoReply, 1, 1, 0, 0, 0},
        RetryRow{"GarbageThenAnswered", {Reply::Garbage, Reply::Sensor}, 2, Outcome::Reply, 2, 0, 0, 1, 0},
        // A CRC error is a bad reply too.
        RetryRow{"CrcErrorThenAnswered", {Reply::BadCrc, Reply::Sensor}, 2, Outcome::Reply, 2, 0, 1, 1, 0},
        RetryRow{"CrcErrorOnEveryAttempt", {Reply::BadCrc, Reply::BadCrc}, 1, Outcome::BadReply, 2, 0, 2, 2, 0},
        RetryRow{"ExceptionIsAnAnswer", {Reply::Exception}, 2, Outcome::Exception, 1, 0, 0, 0, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Stop after the poll in flight ----

enum class Hold { ReplyOnTheWire, Silence, Connecting, Babbling };

struct StopRow {
    const char* name;
    Hold hold;
    std::optional<Outcome> record;  // none: no poll took place
    std::size_t requests;
};

class StopAfterPoll : public ScriptedPoll, public ::testing::WithParamInterface<StopRow> {};

// finishAfterPoll keeps a reply already on the wire and sends no retry; a
// stop before the request went out ends with no record.
TEST_P(StopAfterPoll, KeepsWhatIsOnTheWireAndNothingMore)
{
    const StopRow& row = GetParam();
    line.responder = nullptr;
    switch (row.hold) {
    case Hold::ReplyOnTheWire:
        line.script.push_back({sensors.replyTo(1), 80ms});
        break;
    case Hold::Silence:
        break;
    case Hold::Connecting:
        line.gateway = ScriptedLine::Gateway{5000ms, {}};
        break;
    case Hold::Babbling:
        line.babble(true);
        break;
    }
    PollPlan run = plan({1, 2}, 100ms);
    run.transaction.timeout = 300ms;
    run.transaction.retries = 2;
    ASSERT_TRUE(loop.start(run));
    if (row.requests > 0)
        ASSERT_TRUE(PumpUntil([&] { return !line.heard().empty(); }, kBoundMs));
    else
        PumpUntil([] { return false; }, 30);
    loop.finishAfterPoll();
    ASSERT_TRUE(PumpUntil([&] { return finished; }, kBoundMs));
    EXPECT_FALSE(loop.running());

    if (row.record) {
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].outcome, *row.record) << records[0].detail;
    } else {
        EXPECT_TRUE(records.empty()) << records[0].detail;
    }
    PumpUntil([] { return false; }, 100);  // nothing more goes out
    EXPECT_EQ(line.heard().size(), row.requests);
}

INSTANTIATE_TEST_SUITE_P(ScriptedLine, StopAfterPoll,
                         ::testing::Values(StopRow{"AReplyOnTheWireIsKept", Hold::ReplyOnTheWire, Outcome::Reply, 1},
                                           StopRow{"NoRetryAfterTheAttempt", Hold::Silence, Outcome::NoReply, 1},
                                           StopRow{"WaitingForTheConnection", Hold::Connecting, std::nullopt, 0},
                                           StopRow{"WaitingForSilence", Hold::Babbling, std::nullopt, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The line never silent ----

// A babbling line gets no request: each poll ends after its timeout as a
// no-reply record that says why, said once until the line falls silent and
// the requests go out again.
TEST_F(ScriptedPoll, ALineNeverSilentGetsNoRequestAndSaysSoOnce)
{
    line.babble(true);
    ASSERT_TRUE(loop.start(plan({1}, 60ms)));
    ASSERT_TRUE(PumpUntil([&] { return records.size() >= 3; }, kBoundMs));
    EXPECT_TRUE(line.heard().empty());
    for (const PollRecord& record : records) {
        EXPECT_EQ(record.outcome, Outcome::NoReply);
        EXPECT_NE(record.detail.find("never silent"), std::string::npos) << record.detail;
    }
    EXPECT_EQ(silence, std::vector<bool>{true});

    line.babble(false);
    const std::size_t babbled = records.size();
    ASSERT_TRUE(PumpUntil([&] { return records.size() > babbled && records.back().outcome == Outcome::Reply; },
                          kBoundMs));
    EXPECT_EQ(silence, (std::vector<bool>{true, false}));
    EXPECT_FALSE(line.heard().empty());
}

// ---- How a run ends ----

struct EndRow {
    const char* name;
    std::optional<long> rounds;
    std::optional<std::chrono::milliseconds> duration;
    bool portPresent;
    std::size_t records;  // two sensors a round
    std::size_t openFailures;
    std::chrono::milliseconds atLeast;  // the run lasts
};

class RunEnd : public ScriptedPoll, public ::testing::WithParamInterface<EndRow> {};

// A count ends after its rounds; a duration starts no round at or after it
// and ends on time without a port too.
TEST_P(RunEnd, EndsByItself)
{
    const EndRow& row = GetParam();
    if (!row.portPresent)
        line.vanish();
    PollPlan run = plan({1, 2}, 100ms);
    run.rounds = row.rounds;
    run.duration = row.duration;
    const auto began = Clock::now();
    ASSERT_TRUE(loop.start(run));
    ASSERT_TRUE(PumpUntil([&] { return finished; }, kBoundMs));
    EXPECT_EQ(records.size(), row.records);
    EXPECT_EQ(openFailures.size(), row.openFailures);
    EXPECT_GE(Clock::now() - began, row.atLeast);
    EXPECT_FALSE(master.isOpen());
}

INSTANTIATE_TEST_SUITE_P(ScriptedLine, RunEnd,
                         ::testing::Values(EndRow{"CountOfOne", 1, std::nullopt, true, 2, 0, 0ms},
                                           EndRow{"CountOfThree", 3, std::nullopt, true, 6, 0, 200ms},
                                           // Rounds at 0, 100 and 200 ms.
                                           EndRow{"Duration", std::nullopt, 250ms, true, 6, 0, 200ms},
                                           EndRow{"CountBeforeDuration", 2, 1000ms, true, 4, 0, 100ms},
                                           EndRow{"DurationWithoutThePort", std::nullopt, 300ms, false, 0, 1, 300ms}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- A gateway ----

// A gateway's port counts as open once its connection is up: the first
// request leaves then. One that cannot be reached is an open failure, said
// once, retried after each reopen delay until it connects.
TEST_F(ScriptedPoll, AGatewayPollsOnceConnected)
{
    line.gateway = ScriptedLine::Gateway{50ms, {}};
    const auto began = Clock::now();
    ASSERT_TRUE(loop.start(plan({1}, 100ms)));
    ASSERT_TRUE(PumpUntil([&] { return !records.empty(); }, kBoundMs));
    EXPECT_EQ(records[0].outcome, Outcome::Reply) << records[0].detail;
    ASSERT_FALSE(line.heard().empty());
    EXPECT_GE(line.heard().front().at - began, 50ms - kTimerSlack);
    EXPECT_TRUE(openFailures.empty());
}

TEST_F(ScriptedPoll, AGatewayThatRefusesIsSaidOnceAndRetried)
{
    line.gateway = ScriptedLine::Gateway{5ms, "cannot connect: Connection refused", 2};
    ASSERT_TRUE(loop.start(plan({1}, 100ms)));
    ASSERT_TRUE(PumpUntil([&] { return !records.empty(); }, kBoundMs));

    ASSERT_EQ(openFailures.size(), 1u);
    EXPECT_EQ(openFailures[0].failure, OpenFailure::Unreachable);
    EXPECT_TRUE(openFailures[0].message.contains(QLatin1String("Connection refused")))
        << openFailures[0].message.toStdString();
    EXPECT_EQ(restored, 1);
    EXPECT_TRUE(lost.empty());
    const auto& opens = line.openAttempts();
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_GE(opens[2] - opens[1], kReopenDelay - kTimerSlack);
    EXPECT_EQ(records[0].outcome, Outcome::Reply) << records[0].detail;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

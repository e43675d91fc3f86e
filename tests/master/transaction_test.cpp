// The master's transaction as a state machine, driven by hand: no port, no
// clock. Each test plays the line's side and reads the steps back.

#include "frame_bytes.h"

#include "framing/request_frames.h"
#include "master/transaction.h"
#include "reply/reply_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rv::master::Clock;
using rv::master::Outcome;
using rv::master::Transaction;
using rv::master::TransactionSettings;
using rv::master::Verdict;
using rv::testing::BytesOf;
using rv::testing::TextOf;

using Bytes = std::vector<std::uint8_t>;

const Bytes kReadAll = BytesOf("01 03 00 00 00 08 44 0C");
const Bytes kReply = BytesOf("01 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2");
// The same reply with one data bit flipped and the CRC as it was.
const Bytes kCorrupted = BytesOf("01 03 10 0D 81 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2");
const Bytes kException = BytesOf("01 83 04 40 F3");

constexpr auto kSilence = rv::master::kCharacterTime * 7 / 2;

// Plays the driver: sends what a step says, remembers when to wake, keeps
// the verdict.
class Line {
public:
    explicit Line(TransactionSettings settings = {}, rv::AwaitedReply awaited = rv::AwaitRegisterRead(1, 3, 8),
                  Bytes request = kReadAll, Clock::time_point busyUntil = {})
        : m_transaction(request, awaited, settings, busyUntil)
    {
    }

    void start() { apply(m_transaction.start(now)); }

    void deliver(const Bytes& bytes, Clock::duration after = 1ms)
    {
        now += after;
        apply(m_transaction.received(bytes, now));
    }

    // Lets time pass to the next wake-up the transaction asked for.
    void waitForWake()
    {
        ASSERT_TRUE(wakeAt);
        now = std::max(now, *wakeAt);
        wakeAt.reset();
        apply(m_transaction.wake(now));
    }

    // Wakes until the next request goes out or the verdict is in.
    void waitForSendOrVerdict()
    {
        const std::size_t before = sent.size();
        while (!verdict && sent.size() == before && wakeAt)
            waitForWake();
    }

    Clock::time_point now = Clock::time_point{} + 1h;
    std::vector<std::pair<Clock::time_point, Bytes>> sentAt;
    std::vector<Bytes> sent;
    std::optional<Clock::time_point> wakeAt;
    std::optional<Verdict> verdict;
    Transaction& transaction() { return m_transaction; }

private:
    void apply(Transaction::Step step)
    {
        if (!step.send.empty()) {
            sent.push_back(step.send);
            sentAt.emplace_back(now, step.send);
        }
        if (step.wakeAt)
            wakeAt = step.wakeAt;
        if (step.verdict) {
            ASSERT_FALSE(verdict) << "a second verdict";
            verdict = step.verdict;
        }
    }

    Transaction m_transaction;
};

// How the reply arrives at the port, and what the master makes of it.
struct FeedRow {
    const char* name;
    std::vector<Bytes> chunks;
    int crcErrors;
};

void PrintTo(const FeedRow& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<Bytes> byteByByte(const Bytes& bytes)
{
    std::vector<Bytes> chunks;
    for (const std::uint8_t byte : bytes)
        chunks.push_back({byte});
    return chunks;
}

Bytes joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ReplyFeeds : public testing::TestWithParam<FeedRow> {};

TEST_P(ReplyFeeds, EndAtTheLastByteOfTheValidReply)
{
    Line line;
    line.start();
    ASSERT_EQ(line.sent, std::vector<Bytes>{kReadAll});
    const auto& chunks = GetParam().chunks;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        ASSERT_FALSE(line.verdict) << "verdict before chunk " << i;
        line.deliver(chunks[i]);
    }
    ASSERT_TRUE(line.verdict);
    EXPECT_EQ(line.verdict->outcome, Outcome::Reply);
    EXPECT_EQ(TextOf(line.verdict->frame), TextOf(kReply));
    EXPECT_EQ(line.verdict->attempts, 1);
    EXPECT_EQ(line.verdict->crcErrors, GetParam().crcErrors);
    EXPECT_EQ(line.verdict->responseTime, std::chrono::milliseconds(chunks.size()));
    EXPECT_EQ(line.sent.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyFeeds,
    testing::Values(
        FeedRow{"Whole", {kReply}, 0},
        FeedRow{"InHalves", {Bytes(kReply.begin(), kReply.begin() + 10), Bytes(kReply.begin() + 10, kReply.end())}, 0},
        FeedRow{"ByteByByte", byteByByte(kReply), 0},
        FeedRow{"AfterLineNoise", {BytesOf("00 FF 17"), kReply}, 0},
        FeedRow{"BadFrameThenGoodOne", {kCorrupted, kReply}, 1},
        FeedRow{"BadAndGoodInOneChunk", {joined(kCorrupted, kReply)}, 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Transaction, RequestWaitsForTheSilenceAfterTheLastFrame)
{
    Line line({}, rv::AwaitRegisterRead(1, 3, 8), kReadAll, Clock::time_point{} + 1h);
    line.start();
    EXPECT_TRUE(line.sent.empty());
    ASSERT_TRUE(line.wakeAt);
    EXPECT_EQ(*line.wakeAt, line.now + kSilence);
    // A byte on the line meanwhile starts the silence over.
    line.deliver({0x55}, 2ms);
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(*line.wakeAt, line.now + kSilence);
    line.waitForWake();
    ASSERT_EQ(line.sent.size(), 1U);
    EXPECT_EQ(line.sentAt[0].first, Clock::time_point{} + 1h + 2ms + kSilence);
}

TEST(Transaction, NoReplyIsRetriedAfterEachTimeout)
{
    Line line({.timeout = 200ms, .retries = 2});
    line.start();
    while (!line.verdict)
        line.waitForWake();
    ASSERT_EQ(line.sent.size(), 3U);
    for (std::size_t i = 1; i < line.sentAt.size(); ++i)
        EXPECT_EQ(line.sentAt[i].first - line.sentAt[i - 1].first, 200ms) << "attempt " << i;
    EXPECT_EQ(line.verdict->outcome, Outcome::NoReply);
    EXPECT_EQ(line.verdict->attempts, 3);
    EXPECT_EQ(line.verdict->timeouts, 3);
    EXPECT_EQ(rv::master::VerdictText(*line.verdict), "no reply (3 attempts)");
}

TEST(Transaction, ReplyToTheRetryCounts)
{
    Line line({.timeout = 100ms, .retries = 2});
    line.start();
    line.waitForSendOrVerdict();
    ASSERT_EQ(line.sent.size(), 2U);
    line.deliver(kReply, 30ms);
    ASSERT_TRUE(line.verdict);
    EXPECT_EQ(line.verdict->outcome, Outcome::Reply);
    EXPECT_EQ(line.verdict->attempts, 2);
    EXPECT_EQ(line.verdict->timeouts, 1);
    EXPECT_EQ(line.verdict->responseTime, 30ms);
}

TEST(Transaction, CrcErrorEndsTheAttemptAfterTheByteGapAndIsRetried)
{
    Line line({.timeout = 1000ms, .retries = 1, .byteGap = 50ms});
    line.start();
    line.deliver(kCorrupted, 20ms);
    ASSERT_TRUE(line.wakeAt);
    EXPECT_EQ(*line.wakeAt, line.now + 50ms);
    line.waitForSendOrVerdict();
    ASSERT_EQ(line.sent.size(), 2U);
    EXPECT_EQ(line.sentAt[1].first, line.sentAt[0].first + 70ms);
    line.deliver(kCorrupted, 20ms);
    line.waitForSendOrVerdict();
    ASSERT_TRUE(line.verdict);
    EXPECT_EQ(line.verdict->outcome, Outcome::BadReply);
    EXPECT_EQ(line.verdict->crcErrors, 2);
    EXPECT_EQ(line.verdict->badReplies, 2);
    EXPECT_EQ(rv::master::VerdictText(*line.verdict), "bad reply: CRC error (2 attempts)");
}

TEST(Transaction, PrefixStillArrivingWaitsForItsRest)
{
    Line line({.timeout = 1000ms, .retries = 0, .byteGap = 50ms});
    line.start();
    line.deliver(Bytes(kReply.begin(), kReply.begin() + 5), 1ms);
    line.deliver(Bytes(kReply.begin() + 5, kReply.end()), 40ms);
    ASSERT_TRUE(line.verdict);
    EXPECT_EQ(line.verdict->outcome, Outcome::Reply);
}

TEST(Transaction, ExceptionIsAnAnswerAndNotRetried)
{
    Line line({.retries = 2});
    line.start();
    line.deliver(kException);
    ASSERT_TRUE(line.verdict);
    EXPECT_EQ(line.verdict->outcome, Outcome::Exception);
    EXPECT_EQ(line.verdict->exceptionCode, 4);
    EXPECT_EQ(line.verdict->reason, "server device failure");
    EXPECT_EQ(line.verdict->attempts, 1);
    EXPECT_EQ(rv::master::VerdictText(*line.verdict), "exception 04, server device failure");
}

// A gateway's 0A or 0B says the sensor behind it was silent: no answer
// from the sensor, retried as a timeout, the gateway's words kept.
TEST(Transaction, GatewayExceptionIsNoReplyAndRetried)
{
    struct Row {
        const char* frame;
        const char* text;
    };
    for (const Row row : {Row{"01 83 0B 00 F7", "no reply: exception 0B, gateway target device failed to respond (2 attempts)"},
                          Row{"01 83 0A C1 37", "no reply: exception 0A, gateway path unavailable (2 attempts)"}}) {
        SCOPED_TRACE(row.frame);
        Line line({.retries = 1});
        line.start();
        line.deliver(BytesOf(row.frame));
        ASSERT_FALSE(line.verdict);
        line.waitForSendOrVerdict();
        ASSERT_EQ(line.sent.size(), 2U) << "retried after the silence, not the timeout";
        EXPECT_LT(line.sentAt[1].first - line.sentAt[0].first, 100ms);
        line.deliver(BytesOf(row.frame));
        ASSERT_TRUE(line.verdict);
        EXPECT_EQ(line.verdict->outcome, Outcome::NoReply);
        EXPECT_EQ(line.verdict->timeouts, 2);
        EXPECT_EQ(rv::master::VerdictText(*line.verdict), row.text);
    }
    // The sensor answers the retry: a reply like any other.
    Line line({.retries = 1});
    line.start();
    line.deliver(BytesOf("01 83 0B 00 F7"));
    line.waitForSendOrVerdict();
    line.deliver(kReply);
    ASSERT_TRUE(line.verdict);
    EXPECT_EQ(line.verdict->outcome, Outcome::Reply);
}

TEST(Transaction, CommonAddressTakesTheSensorsOwnStation)
{
    const rv::RequestFrame read = rv::BuildStandardRead(250, 3, 0, 1);
    Line line({}, rv::AwaitRegisterRead(250, 3, 1), Bytes(read.bytes().begin(), read.bytes().end()));
    line.start();
    line.deliver(BytesOf("07 03 02 0D 80 35 74"));
    ASSERT_TRUE(line.verdict);
    EXPECT_EQ(line.verdict->outcome, Outcome::Reply);
    EXPECT_EQ(line.verdict->frame[0], 7);
}

TEST(Transaction, BytesAfterTheVerdictOnlyKeepTheLineBusy)
{
    Line line;
    line.start();
    line.deliver(kReply);
    ASSERT_TRUE(line.verdict);
    line.deliver(kReply, 20ms);
    EXPECT_EQ(line.transaction().lineBusyUntil(), line.now);
    EXPECT_EQ(line.sent.size(), 1U);
}

// A line that carries a byte every `every` for `noiseFor` from the start:
// the request waits for 3.5 characters of silence, but never longer than
// the timeout per attempt.
struct SilenceRow {
    const char* name;
    Clock::duration every;
    Clock::duration noiseFor;
    int retries;
    std::size_t sent;          // requests out when the loop stops
    Clock::duration endsAfter;  // the verdict, or the request, after the start
    const char* text;           // the verdict's text; empty: no verdict yet
};

void PrintTo(const SilenceRow& row, std::ostream* out)
{
    *out << row.name;
}

class LineSilence : public testing::TestWithParam<SilenceRow> {};

TEST_P(LineSilence, BoundsTheWaitForTheSilence)
{
    const SilenceRow& row = GetParam();
    const Clock::time_point begin = Clock::time_point{} + 1h;
    Line line({.timeout = 100ms, .retries = row.retries}, rv::AwaitRegisterRead(1, 3, 8), kReadAll, begin);
    line.start();
    Clock::time_point nextByte = begin + row.every;
    const Clock::time_point noiseEnd = begin + row.noiseFor;
    while (!line.verdict && line.sent.empty()) {
        if (line.wakeAt && (*line.wakeAt < nextByte || nextByte > noiseEnd)) {
            line.waitForWake();
        } else {
            ASSERT_LE(nextByte, noiseEnd) << "nothing to wait for";
            line.deliver({0x55}, nextByte - line.now);
            nextByte += row.every;
        }
    }
    EXPECT_EQ(line.sent.size(), row.sent);
    EXPECT_EQ(line.now - begin, row.endsAfter);
    if (*row.text == '\0') {
        ASSERT_FALSE(line.verdict);
        // The request that got out has a whole timeout for its reply.
        ASSERT_TRUE(line.wakeAt);
        EXPECT_EQ(*line.wakeAt, line.now + 100ms);
        return;
    }
    ASSERT_TRUE(line.verdict);
    EXPECT_EQ(line.verdict->outcome, Outcome::NoReply);
    EXPECT_EQ(line.verdict->hindrance, rv::master::SendHindrance::LineNeverSilent);
    EXPECT_EQ(line.verdict->attempts, 0);
    EXPECT_EQ(line.verdict->timeouts, 0);
    EXPECT_EQ(rv::master::VerdictText(*line.verdict), row.text);
}

constexpr auto kNeverSilentText = "no reply: the line was never silent for 3.5 characters, no request sent";

INSTANTIATE_TEST_SUITE_P(
    Table, LineSilence,
    testing::Values(
        SilenceRow{"ByteEveryMillisecond", 1ms, 10s, 0, 0, 100ms, kNeverSilentText},
        SilenceRow{"ByteEveryMillisecondEachRetryWaitsItsTimeout", 1ms, 10s, 2, 0, 300ms, kNeverSilentText},
        // 3 ms apart is still short of 3.5 characters (3.65 ms).
        SilenceRow{"ByteEveryThreeMilliseconds", 3ms, 10s, 1, 0, 200ms, kNeverSilentText},
        SilenceRow{"ByteEveryFourMillisecondsLeavesRoom", 4ms, 10s, 0, 1, kSilence, ""},
        SilenceRow{"SilentJustBeforeTheBound", 1ms, 90ms, 0, 1, 90ms + kSilence, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A stop before the request is out ends the transaction at once: nothing
// is on the wire to wait for.
TEST(Transaction, StopBeforeTheRequestEndsAtOnce)
{
    Line waiting({}, rv::AwaitRegisterRead(1, 3, 8), kReadAll, Clock::time_point{} + 1h);
    waiting.start();
    waiting.deliver({0x55});
    ASSERT_TRUE(waiting.sent.empty());
    const Transaction::Step step = waiting.transaction().lastAttempt();
    ASSERT_TRUE(step.verdict);
    EXPECT_TRUE(step.send.empty());
    EXPECT_EQ(step.verdict->outcome, Outcome::NoReply);
    EXPECT_EQ(step.verdict->hindrance, rv::master::SendHindrance::Stopped);
    EXPECT_EQ(rv::master::VerdictText(*step.verdict), "no reply: stopped before the request was sent");
    EXPECT_TRUE(waiting.transaction().finished());

    // Not started yet (a gateway still connecting): the same.
    Line idle;
    ASSERT_TRUE(idle.transaction().lastAttempt().verdict);

    // A retry waiting for the silence after noise to the timeout: the
    // earlier attempt's failure is the verdict.
    Line retrying({.timeout = 100ms, .retries = 2});
    retrying.start();
    for (int i = 0; i < 99; ++i)
        retrying.deliver({0x55}, 1ms);
    retrying.waitForWake();
    ASSERT_EQ(retrying.sent.size(), 1U) << "the retry waits for the silence";
    const Transaction::Step stopped = retrying.transaction().lastAttempt();
    ASSERT_TRUE(stopped.verdict);
    EXPECT_EQ(stopped.verdict->outcome, Outcome::BadReply);
    EXPECT_EQ(stopped.verdict->attempts, 1);

    // A request on the wire still gets its reply.
    Line sent;
    sent.start();
    EXPECT_FALSE(sent.transaction().lastAttempt().verdict);
    sent.deliver(kReply);
    ASSERT_TRUE(sent.verdict);
    EXPECT_EQ(sent.verdict->outcome, Outcome::Reply);
}

// Bytes that answer, but not the request: the fault the master finds, and
// the words the log and the JSON records say it in.
struct BadReplyRow {
    const char* name;
    Bytes bytes;
    rv::ReplyFault fault;
    const char* text;
};

void PrintTo(const BadReplyRow& row, std::ostream* out)
{
    *out << row.name;
}

class BadReplies : public testing::TestWithParam<BadReplyRow> {};

TEST_P(BadReplies, SayWhatWasWrong)
{
    Line line({.timeout = 1000ms, .retries = 0, .byteGap = 50ms});
    line.start();
    line.deliver(GetParam().bytes);
    line.waitForSendOrVerdict();
    ASSERT_TRUE(line.verdict);
    EXPECT_EQ(line.verdict->outcome, Outcome::BadReply);
    EXPECT_EQ(line.verdict->fault, GetParam().fault);
    EXPECT_EQ(rv::ReplyFaultText(line.verdict->fault), GetParam().text);
    EXPECT_EQ(rv::master::VerdictText(*line.verdict), std::string("bad reply: ") + GetParam().text + " (1 attempt)");
    // Ended by the pause after the bytes, not by the timeout.
    EXPECT_LT(line.now - line.sentAt[0].first, 100ms);
}

using Fault = rv::ReplyFault::Kind;

INSTANTIATE_TEST_SUITE_P(
    Table, BadReplies,
    testing::Values(
        BadReplyRow{"OtherStation", BytesOf("02 03 10 0D 80 00 64 3A 98 FF 85 27 10 00 00 0F A0 02 EE 1B F2"),
                    {Fault::OtherStation, 0, 1, 2}, "reply from station 2, not 1"},
        // The tail of an earlier reply that came split, after its poll gave
        // up on it: stray bytes, not a reply from station 0x27 = 39.
        BadReplyRow{"LeftoverOfASplitReply", BytesOf("27 10 00 00 0F A0 02 EE 1B F2"), {Fault::NoFrame, 10, 1, 0},
                    "10 stray bytes, no frame from station 1"},
        BadReplyRow{"LeftoverThenAReplyCutShort", BytesOf("F2 01 03 10 0D"), {Fault::CutShort, 1, 21, 4},
                    "1 stray byte, then 4 of 21 bytes, cut short"},
        BadReplyRow{"OneStrayByteOnly", BytesOf("F2"), {Fault::NoFrame, 1, 1, 0},
                    "1 stray byte, no frame from station 1"},
        BadReplyRow{"OtherFunction", BytesOf("01 04 10 0D 80"), {Fault::FunctionCode, 0, 0x03, 0x04},
                    "function code 0x04, not 0x03"},
        BadReplyRow{"ShortByteCount", BytesOf("01 03 02 0D 80 BD 74"), {Fault::ByteCount, 0, 16, 2},
                    "byte count 2, not 16"},
        BadReplyRow{"CutShort", BytesOf("01 03 10 0D 80 00 64"), {Fault::CutShort, 0, 21, 7},
                    "7 of 21 bytes, cut short"},
        BadReplyRow{"OneByteCutShort", BytesOf("01"), {Fault::CutShort, 0, 21, 1}, "1 of 21 bytes, cut short"},
        BadReplyRow{"CorruptedException", BytesOf("01 83 04 40 F4"), {Fault::Crc, 0, 0, 0}, "CRC error"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

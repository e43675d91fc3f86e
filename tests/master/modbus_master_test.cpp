#include "framing/request_frames.h"
#include "master/modbus_master.h"

#include "pty_pair.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The master over real ports: the simulator for the sensor's behaviour and
// its faults, a pty pair where the test must stop a reply short itself.

namespace {

using namespace std::chrono_literals;
using rv::master::Outcome;
using rv::master::ModbusMaster;
using rv::master::TransactionSettings;
using rv::master::Verdict;
using rv::testing::PtyPair;
using rv::testing::SimProcess;

constexpr int kWaitMs = 10000;
constexpr std::uint8_t kRead = 3;
constexpr std::uint8_t kCount = 8;

const rv::RequestFrame kRequest = rv::BuildStandardRead(1, kRead, 0, kCount);
const rv::AwaitedReply kAwaited = rv::AwaitRegisterRead(1, kRead, kCount);

// Starts a read and waits for its verdict.
Verdict readRegisters(ModbusMaster& master, const TransactionSettings& settings)
{
    std::optional<Verdict> verdict;
    QObject::connect(&master, &ModbusMaster::finished, &master, [&](const Verdict& v) { verdict = v; },
                     Qt::SingleShotConnection);
    master.start(kRequest.bytes(), kAwaited, settings);
    EXPECT_TRUE(QTest::qWaitFor([&] { return verdict.has_value(); }, kWaitMs));
    return verdict.value_or(Verdict{});
}

struct SimRow {
    const char* name;
    std::vector<std::string> simOptions;
    Outcome outcome;
    int attempts;
};

class MasterOnTheSimulator : public ::testing::TestWithParam<SimRow> {};

TEST_P(MasterOnTheSimulator, ReadsTheWholeReplyOrSaysWhy)
{
    std::vector<std::string> options = {"--wire-pace"};
    options.insert(options.end(), GetParam().simOptions.begin(), GetParam().simOptions.end());
    SimProcess sim(options);
    ModbusMaster master;
    ASSERT_EQ(master.open(QString::fromStdString(sim.devicePath())).failure, rv::master::OpenFailure::None);

    TransactionSettings settings;
    settings.retries = 0;
    const Verdict verdict = readRegisters(master, settings);
    EXPECT_EQ(verdict.outcome, GetParam().outcome) << rv::master::VerdictText(verdict);
    EXPECT_EQ(verdict.attempts, GetParam().attempts);
    if (verdict.outcome == Outcome::Reply) {
        EXPECT_EQ(verdict.frame.size(), kAwaited.length);
    }
    if (verdict.outcome == Outcome::Exception) {
        EXPECT_EQ(verdict.frame.size(), rv::kExceptionReplyLength);
    }
    if (verdict.outcome == Outcome::PortLost) {
        // ... and so does every transaction after it.
        EXPECT_EQ(readRegisters(master, settings).outcome, Outcome::PortLost);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MasterOnTheSimulator,
    ::testing::Values(
        SimRow{"WholeReply", {}, Outcome::Reply, 1},
        // Five bytes, shorter than the awaited reply: returned as they are.
        SimRow{"ExceptionReply", {"--exception", "100"}, Outcome::Exception, 1},
        // Every byte 30 ms after the last, well within the 100 ms byte gap.
        SimRow{"ReplySplitWithGaps", {"--split-gap", "30"}, Outcome::Reply, 1},
        SimRow{"NoiseBeforeTheReply", {"--garbage", "6"}, Outcome::Reply, 1},
        SimRow{"DeviceVanishesAtTheRequest", {"--vanish-after", "0"}, Outcome::PortLost, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// A reply that stops short ends the attempt as a bad reply once the line has
// been quiet for the byte gap: not sooner, and not only at the timeout.
class ShortReply : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ShortReply, EndsAsABadReplyAfterTheByteGap)
{
    PtyPair pty;
    ModbusMaster master;
    ASSERT_EQ(master.open(QString::fromStdString(pty.slavePath())).failure, rv::master::OpenFailure::None);
    TransactionSettings settings;
    settings.timeout = 3000ms;
    settings.byteGap = 100ms;
    settings.retries = 0;

    std::optional<Verdict> verdict;
    QObject::connect(&master, &ModbusMaster::finished, &master, [&](const Verdict& v) { verdict = v; });
    master.start(kRequest.bytes(), kAwaited, settings);
    std::vector<std::uint8_t> request;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto chunk = pty.readAvailable(0ms);
            request.insert(request.end(), chunk.begin(), chunk.end());
            return request.size() >= kRequest.bytes().size();
        },
        kWaitMs));

    // The start of the sensor's reply to this read, then nothing.
    const std::vector<std::uint8_t> reply = {0x01, 0x03, 0x10, 0x0D, 0x80, 0x00, 0x64, 0x3A, 0x98, 0xFF};
    ASSERT_TRUE(pty.write(std::span(reply).first(GetParam())));
    const auto lastByte = std::chrono::steady_clock::now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict.has_value(); }, kWaitMs));
    const auto ended = std::chrono::steady_clock::now() - lastByte;

    EXPECT_EQ(verdict->outcome, Outcome::BadReply) << rv::master::VerdictText(*verdict);
    EXPECT_EQ(verdict->badReplies, 1);
    EXPECT_GE(ended, settings.byteGap);
    EXPECT_LT(ended, settings.timeout);
}

// Below the five bytes of the shortest reply, and past them.
INSTANTIATE_TEST_SUITE_P(Table, ShortReply, ::testing::Values(3, 10));

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

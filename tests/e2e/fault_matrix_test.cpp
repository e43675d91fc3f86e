// The window polling rv7316e-sim over the real Qt link while the simulator
// injects one fault at a time, then answers cleanly. With --drift every
// reading differs, and the simulator's log holds what it held for each
// reply, so every text a value box takes can be traced to one reply.

#include "sim_window_fixture.h"
#include "window_observer.h"

#include "console/console_texts.h"
#include "console/qstring_conversion.h"
#include "framing/hex_text.h"
#include "reply/reply_decoder.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace rv::testing {
namespace {

using Moment = WindowObserver::Moment;

constexpr int kPollIntervalMs = 100;
// Polls after the fault has stopped.
constexpr int kCleanPolls = 5;
// A device that is back is reopened within this time.
constexpr int kReopenWithinMs = 1000;
// The default read of 8 registers arms a threshold of 2 x 8 + 5 bytes.
constexpr std::size_t kReadThreshold = 21;

struct FaultRow {
    const char* name;
    std::vector<std::string> fault;  // the simulator's options for it
    // Replies the fault lasts for (--faults-for); for a vanishing device,
    // the replies it gives before it goes (--vanish-after).
    int faultyReplies;
    // How the log marks a hit reply; None for faults every faulty reply gets.
    sim::ReplyFault logged = sim::ReplyFault::None;
    bool vanishes = false;
    // A late reply may share its notification with the next one.
    int mergedReplies = 0;
    // The vanished device is back on its path while the closed-port message
    // is still open.
    bool returnsDuringTheBox = false;
};

void PrintTo(const FaultRow& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<FaultRow> faultRows()
{
    return {
        {"CorruptedCrc", {"--corrupt-crc", "50"}, 8, sim::ReplyFault::Corrupted},
        {"DroppedReplies", {"--drop", "50"}, 8, sim::ReplyFault::Dropped},
        // 21 bytes 2 ms apart end well before the next poll.
        {"OneByteChunks", {"--split-gap", "2"}, 5},
        {"GarbageBeforeReply", {"--garbage", "3"}, 5},
        // Each reply lands halfway between the next two polls.
        {"ReplyAfterTheNextPollBegan", {"--late", "150"}, 5, sim::ReplyFault::None, false, 1},
        {"ExceptionReplies", {"--exception", "50"}, 8, sim::ReplyFault::DeviceFailure},
        {"EveryReadRefused", {"--exception", "100"}, 3, sim::ReplyFault::DeviceFailure},
        {"DeviceVanishes", {}, 4, sim::ReplyFault::None, true},
        {"DeviceReturnsWhileTheBoxIsOpen", {}, 4, sim::ReplyFault::None, true, 0, true},
    };
}

QString green()
{
    return QStringLiteral("imgConnected");
}

QString yellow()
{
    return QStringLiteral("ImgYellow");
}

// Where the reply the sensor made lies whole in what reached the line
// (behind any garbage in front of it), if it does.
std::optional<std::size_t> intactOffset(const sim::ReplyEvent& event)
{
    const auto found = std::ranges::search(event.wire, event.reply);
    if (event.reply.empty() || found.empty())
        return std::nullopt;
    return static_cast<std::size_t>(found.begin() - event.wire.begin());
}

// A register read that reached the line whole, as the sensor made it.
bool intactRead(const sim::ReplyEvent& event)
{
    return event.kind == sim::ReplyKind::Read && intactOffset(event).has_value();
}

// The reply whose bytes txtState shows: the text holds them, or all it
// holds is their beginning.
const sim::ReplyEvent* replyShownAs(const std::vector<sim::ReplyEvent>& log, const QString& shown)
{
    const std::string text = shown.toStdString();
    for (const sim::ReplyEvent& event : log) {
        const std::string wire = ReplyText(event.wire);
        if (!wire.empty() && (text.starts_with(wire) || wire.starts_with(text)))
            return &event;
    }
    return nullptr;
}

// Every moisture text shown is a reading the sensor held, from an intact
// reply, in the order it held them; every other box shows only what an
// intact reply held. Returns which replies' readings were shown.
std::vector<bool> expectOnlyHeldReadingsShown(const WindowObserver& observer,
                                              const std::vector<sim::ReplyEvent>& log)
{
    std::vector<bool> shown(log.size(), false);
    auto next = log.begin();
    for (const QString& text : observer.textsOf(0)) {
        next = std::find_if(next, log.end(), [&](const auto& event) {
            return intactRead(event) && heldText(event, 0) == text;
        });
        if (next == log.end()) {
            ADD_FAILURE() << text.toStdString() << " is no intact reading held after the one before";
            return shown;
        }
        shown[static_cast<std::size_t>(next - log.begin())] = true;
        ++next;
    }
    for (const WindowObserver::ValueChange& change : observer.valueChanges()) {
        EXPECT_TRUE(std::ranges::any_of(log, [&](const auto& event) {
            return intactRead(event) && heldText(event, change.box) == change.text;
        })) << "txtValue_" << change.box << " showed " << change.text.toStdString();
    }
    return shown;
}

// The status image says what became of each poll: green once an intact
// read is shown, yellow after anything else, and a poll that got nothing
// usable leaves yellow until the next one.
void expectImagesTellWhatHappened(const WindowObserver& observer, const std::vector<sim::ReplyEvent>& log)
{
    const std::vector<Moment>& timeline = observer.timeline();
    const Moment* previousTick = nullptr;
    bool replySincePreviousTick = false;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        const Moment& moment = timeline[i];
        if (moment.kind == Moment::Kind::Reply) {
            replySincePreviousTick = true;
            const sim::ReplyEvent* event = replyShownAs(log, moment.stateText);
            if (event == nullptr) {
                ADD_FAILURE() << "txtState shows bytes no reply holds: " << moment.stateText.toStdString();
                continue;
            }
            const QString left = i + 1 < timeline.size() ? timeline[i + 1].frontImage : observer.frontImage();
            EXPECT_EQ(left, intactRead(*event) ? green() : yellow())
                << "after reply " << event->sequence << ": " << moment.stateText.toStdString();
            continue;
        }
        const bool previousPolled = previousTick != nullptr && previousTick->counter != moment.counter;
        if (previousPolled && previousTick->portOpen && moment.portOpen && !replySincePreviousTick) {
            EXPECT_EQ(moment.frontImage, yellow())
                << "after poll " << previousTick->counter.toStdString();
        }
        previousTick = &moment;
        replySincePreviousTick = false;
    }
}

class FaultMatrixTest : public SimWindowTest, public ::testing::WithParamInterface<FaultRow> {
protected:
    // The device vanished at the last poll: the next poll reports the closed
    // port, the window stays responsive, and the device, restarted on the
    // same path, is reopened without the operator.
    void expectClosedPortReportedAndReopened(const std::vector<std::string>& restart)
    {
        ASSERT_TRUE(waitFor([&] { return !boxes.boxes().empty(); }));
        const RecordingMessageBoxes::Box closedPort{QString(), toQString(texts::kPortNotOpen)};
        EXPECT_EQ(boxes.boxes(), std::vector{closedPort});
        EXPECT_EQ(window.frontStatusImage(), QStringLiteral("imgNotConnected"));
        EXPECT_FALSE(window.variables().PortReady);
        EXPECT_TRUE(window.reconnecting());
        EXPECT_EQ(sim->waitForExit(std::chrono::seconds(5)), 0);

        QTimer probe;
        probe.setSingleShot(true);
        const QSignalSpy fired(&probe, &QTimer::timeout);
        probe.start(50);
        EXPECT_TRUE(waitFor([&] { return fired.size() == 1; }));
        EXPECT_TRUE(polling());
        EXPECT_FALSE(link.PortOpen());

        startSim(restart);
        EXPECT_TRUE(waitFor([&] { return window.variables().PortReady && link.PortOpen(); }, kReopenWithinMs));
        EXPECT_FALSE(window.reconnecting());
    }

    // The device, restarted on the same path while the closed-port message
    // waits for the operator, is reopened meanwhile; once the box is closed
    // polling resumes within a second.
    void reopenWhileTheBoxIsOpen(const std::vector<std::string>& restart)
    {
        boxes.onShow([this, restart] {
            EXPECT_EQ(sim->waitForExit(std::chrono::seconds(5)), 0);
            startSim(restart);
            EXPECT_TRUE(waitFor([&] { return window.variables().PortReady && link.PortOpen(); },
                                kReopenWithinMs));
            m_repliesAtBoxClose = replies().size();
        });
    }

    void expectPollingResumedAfterTheBox()
    {
        ASSERT_TRUE(waitFor([&] { return !boxes.boxes().empty(); }));
        EXPECT_TRUE(window.variables().PortReady);
        EXPECT_FALSE(window.reconnecting());
        EXPECT_TRUE(polling());
        EXPECT_TRUE(waitFor([&] { return replies().size() > m_repliesAtBoxClose; }, kReopenWithinMs))
            << "no poll answered within a second of the box closing";
    }

    std::size_t m_repliesAtBoxClose = 0;
};

TEST_P(FaultMatrixTest, ShowsOnlyHeldReadingsAndRecoversByItself)
{
    const FaultRow& row = GetParam();
    std::vector<std::string> clean{"--drift", "--seed", "3"};
    if (row.vanishes)
        clean.insert(clean.end(), {"--link", linkPath()});
    std::vector<std::string> faulty = clean;
    faulty.insert(faulty.end(), row.fault.begin(), row.fault.end());
    faulty.insert(faulty.end(),
                  {row.vanishes ? "--vanish-after" : "--faults-for", std::to_string(row.faultyReplies)});
    startSim(faulty);
    startUp();
    const WindowObserver observer(window, link);
    // A vanishing device takes two polls more: the one it vanishes at and
    // the one that finds the port closed.
    const int polls = row.faultyReplies + (row.vanishes ? 2 : 0) + kCleanPolls;
    stopPollingAfter(polls);

    if (row.returnsDuringTheBox)
        reopenWhileTheBoxIsOpen(clean);
    startPolling(kPollIntervalMs);
    if (row.returnsDuringTheBox) {
        ASSERT_NO_FATAL_FAILURE(expectPollingResumedAfterTheBox());
    } else if (row.vanishes) {
        ASSERT_NO_FATAL_FAILURE(expectClosedPortReportedAndReopened(clean));
    }

    const auto answered = static_cast<std::size_t>(row.vanishes ? row.faultyReplies + kCleanPolls : polls);
    ASSERT_TRUE(waitFor([&] { return !polling() && replies().size() == answered; }, polls * kPollIntervalMs * 3));
    const std::vector<sim::ReplyEvent> log = replies();
    ASSERT_TRUE(waitFor([&] {
        return lineText("txtValue_0") == heldText(log.back(), 0)
            && window.frontStatusImage() == green();
    })) << "the last clean reading is not shown";

    if (!row.vanishes) {
        EXPECT_EQ(std::ranges::count_if(log, &sim::ReplyEvent::faultsApplied), row.faultyReplies);
        if (row.logged != sim::ReplyFault::None) {
            EXPECT_TRUE(std::ranges::any_of(log, [&](const auto& event) { return event.fault == row.logged; }))
                << "the fault never struck";
        }
    }

    const std::vector<bool> shown = expectOnlyHeldReadingsShown(observer, log);
    // Recovered: once the fault has stopped, every reading is shown.
    const auto recovered = log.size() - static_cast<std::size_t>(kCleanPolls - row.mergedReplies);
    for (std::size_t i = recovered; i < log.size(); ++i)
        EXPECT_TRUE(shown[i]) << "reply " << log[i].sequence << " was not shown";

    expectImagesTellWhatHappened(observer, log);

    // One notification for every reply that reaches the armed threshold, and
    // one for the vanished device. A reply behind garbage may need more:
    // when the threshold is reached before its last bytes are in, the link is
    // re-armed for the rest, at most once per byte beyond the threshold. An
    // exception reply is notified once, as soon as its five bytes are in.
    int fewest = 1 + (row.vanishes ? 1 : 0);
    int most = fewest;
    for (const sim::ReplyEvent& event : log) {
        if (event.kind == sim::ReplyKind::Exception) {
            ++fewest;
            ++most;
            continue;
        }
        if (event.wire.size() < kReadThreshold)
            continue;
        ++fewest;
        most += 1 + static_cast<int>(event.wire.size() - kReadThreshold);
    }
    EXPECT_EQ(labelText("lblCounter"), QString::number(polls + 1));
    const int counted = labelText("lblErrCounter").toInt();
    EXPECT_LE(counted, most);
    EXPECT_GE(counted, fewest - row.mergedReplies);
    // A polling run names the sensor's refusal once, however many reads it
    // refuses; a vanished device's closed port is the one other message.
    std::vector<RecordingMessageBoxes::Box> named;
    if (std::ranges::any_of(log, [](const auto& event) { return event.kind == sim::ReplyKind::Exception; }))
        named.push_back({QString(), QStringLiteral("传感器返回异常应答：异常码 04（从站设备故障）")});
    std::vector<RecordingMessageBoxes::Box> messages = boxes.boxes();
    if (row.vanishes) {
        ASSERT_FALSE(messages.empty());
        messages.erase(messages.begin());
    }
    EXPECT_EQ(messages, named);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(faultRows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace rv::testing

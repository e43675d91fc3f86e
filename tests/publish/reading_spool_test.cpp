// The spool on real files (and in memory): order, removal on
// acknowledgement only, replay after a reopen, the bound, a torn line, the
// one-poller lock, hostile directories, the marker and drops in flight.

#include "publish/reading_spool.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using rv::publish::ReadingSpool;
using rv::publish::SpoolProblem;

// The number makes each reading distinct, so a comparison shows both which readings came out and
// in what order. The padding gives them enough size that the 4096-byte bound used below is passed
// within a hundred readings.
std::string payload(int n)
{
    return R"({"n":)" + std::to_string(n) + R"(,"pad":"....................................................."})";
}

// Takes readings until nextUnsent comes back empty, which leaves them in flight: nothing is
// acknowledged here, so waiting() does not fall and a later resend() offers the same readings
// again. Pass sequences when the test wants to acknowledge them afterwards; it is appended to, not
// cleared.
std::vector<std::string> sendAll(ReadingSpool& spool, std::vector<std::uint64_t>* sequences = nullptr)
{
    std::vector<std::string> sent;
    while (const auto reading = spool.nextUnsent()) {
        sent.push_back(reading->payload);
        if (sequences)
            sequences->push_back(reading->sequence);
    }
    return sent;
}

// Goes by the last extension only. A name such as "1.spool.old" has the extension ".old" and is
// not counted, nor is the marker, which has none.
std::size_t spoolFiles(const std::string& directory)
{
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files += entry.path().extension() == ".spool" ? 1U : 0U;
    return files;
}

// Each case runs on a directory and in memory.
class Spool : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // In the memory case m_directory stays empty, and that empty name is what the tests hand
        // to open().
        if (GetParam()) {
            m_directory = rv::testing::TempPath("spool_" + std::to_string(m_counter++));
            std::filesystem::remove_all(m_directory);
        }
    }
    void TearDown() override
    {
        if (!m_directory.empty())
            std::filesystem::remove_all(m_directory);
    }

    std::string m_directory;
    // Static because googletest builds a new fixture object for each test; a plain member would
    // start at 0 every time and give each test the same directory.
    static inline int m_counter = 0;
};

TEST_P(Spool, SendsInOrderAndForgetsOnlyWhatWasAcknowledged)
{
    ReadingSpool spool;
    ASSERT_TRUE(spool.open(m_directory, 1 << 20).ok());
    // Five readings are far below the 1 MiB bound, so nothing is dropped and waiting() can be
    // compared with exact numbers.
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(spool.add("t/" + std::to_string(n), payload(n)).ok());
    std::vector<std::uint64_t> sequences;
    EXPECT_EQ(sendAll(spool, &sequences), (std::vector<std::string>{payload(1), payload(2), payload(3), payload(4), payload(5)}));
    // A fresh spool numbers from 1, and the tests rely on that when they acknowledge by literal
    // sequence.
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    // Acknowledged out of order, as a broker may.
    spool.acknowledge(2);
    spool.acknowledge(1);
    EXPECT_EQ(spool.waiting(), 3U);
    // The connection is lost: what was not acknowledged goes again, in order.
    spool.resend();
    EXPECT_EQ(sendAll(spool), (std::vector<std::string>{payload(3), payload(4), payload(5)}));
    // The second 5 is deliberate: acknowledging a reading that is already gone has to succeed and
    // must not count it off twice.
    for (const std::uint64_t s : {3U, 4U, 5U, 5U})
        ASSERT_TRUE(spool.acknowledge(s).ok());
    EXPECT_EQ(spool.waiting(), 0U);
    spool.resend();
    EXPECT_FALSE(spool.nextUnsent());
    // Closed before the directory is counted, so that the count shows what a finished spool leaves
    // behind: with everything acknowledged, no reading file at all.
    spool.close();
    if (GetParam()) {
        EXPECT_EQ(spoolFiles(m_directory), 0U);
    }
}

TEST_P(Spool, FullDropsTheOldestAndCountsThem)
{
    ReadingSpool spool;
    ASSERT_TRUE(spool.open(m_directory, 4096).ok());
    std::uint64_t dropped = 0;
    for (int n = 1; n <= 100; ++n) {
        const auto status = spool.add("t", payload(n));
        ASSERT_TRUE(status.ok());
        // Each add reports only the readings it pushed out itself, so the sum over the loop has to
        // match the spool's own running total.
        dropped += status.dropped;
    }
    EXPECT_GT(dropped, 0U);
    EXPECT_EQ(spool.dropped(), dropped);
    EXPECT_LE(spool.bytes(), 4096U);
    // Nothing has been sent yet, so no reading is in flight and a drop is counted at once. Each of
    // the 100 is therefore either dropped or waiting.
    EXPECT_EQ(dropped + spool.waiting(), 100U);
    const std::vector<std::string> sent = sendAll(spool);
    ASSERT_EQ(sent.size(), spool.waiting());
    // What is left is the newest, in order.
    EXPECT_EQ(sent.front(), payload(static_cast<int>(dropped) + 1));
    EXPECT_EQ(sent.back(), payload(100));
}

// A poller keeps up: each reading is sent as soon as it is added, files
// fill and follow one another, and a lost connection in the middle sends
// again exactly what was not acknowledged.
TEST_P(Spool, SendsEachReadingAsItComesAcrossFiles)
{
    ReadingSpool spool;
    // About a dozen readings a file.
    ASSERT_TRUE(spool.open(m_directory, 16 * 1024).ok());
    std::vector<std::string> unacknowledged;
    for (int n = 1; n <= 60; ++n) {
        ASSERT_TRUE(spool.add("t/" + std::to_string(n), payload(n)).ok());
        const auto reading = spool.nextUnsent();
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->payload, payload(n));
        EXPECT_EQ(reading->topic, "t/" + std::to_string(n));
        // The reading just taken is in flight and the earlier ones were sent before it, so a
        // second call finds nothing until the next add.
        EXPECT_FALSE(spool.nextUnsent());
        // Every third reading stays unacknowledged: ten of them (3, 6, ... 30) at the resend in
        // the middle, twenty by the end. They lie among acknowledged ones, so a resend has to skip
        // readings rather than just step back to a position.
        if (n % 3 == 0)
            unacknowledged.push_back(payload(n));
        else
            ASSERT_TRUE(spool.acknowledge(reading->sequence).ok());
        if (n == 30) {
            spool.resend();
            // Sending them all here also puts them back in flight. Otherwise the next round would
            // get payload(3) from nextUnsent instead of payload(31).
            EXPECT_EQ(sendAll(spool), unacknowledged);
        }
    }
    spool.resend();
    std::vector<std::uint64_t> sequences;
    EXPECT_EQ(sendAll(spool, &sequences), unacknowledged);
    for (const std::uint64_t s : sequences)
        ASSERT_TRUE(spool.acknowledge(s).ok());
    EXPECT_EQ(spool.waiting(), 0U);
    // The first spool has to let go of the directory before another can open it, since only one
    // may hold the lock.
    spool.close();
    if (GetParam()) {
        ReadingSpool reopened;
        ASSERT_TRUE(reopened.open(m_directory, 16 * 1024).ok());
        EXPECT_FALSE(reopened.nextUnsent());
    }
}

// The generator's text ends the test name, as in
// Storage/Spool.FullDropsTheOldestAndCountsThem/OnDisk. Googletest accepts only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Storage, Spool, testing::Values(true, false),
                         [](const auto& storage) { return storage.param ? std::string("OnDisk") : std::string("InMemory"); });

// For cases that need real files. All tests share one path, so it is cleared on both sides of each
// test. A spool that is local to a test body is destroyed before TearDown runs, so the directory
// is removed only after the spool is done with it.
class SpoolDirectory : public testing::Test {
protected:
    void SetUp() override { std::filesystem::remove_all(m_directory); }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    const std::string m_directory = rv::testing::TempPath("spool_directory");
};

TEST_F(SpoolDirectory, ReopenedOffersWhatWasNotAcknowledged)
{
    {
        ReadingSpool spool;
        ASSERT_TRUE(spool.open(m_directory, 1 << 20).ok());
        for (int n = 1; n <= 4; ++n)
            spool.add("t", payload(n));
        // All four are sent but only 1 and 2 acknowledged. Having been sent must not count across
        // a reopen, so 3 and 4 are offered again.
        sendAll(spool);
        spool.acknowledge(1);
        spool.acknowledge(2);
    }
    ReadingSpool again;
    ASSERT_TRUE(again.open(m_directory, 1 << 20).ok());
    EXPECT_EQ(again.waiting(), 2U);
    // Numbering goes on after the highest sequence stored, 4, and not from the number of readings
    // left.
    EXPECT_EQ(again.nextSequence(), 5U);
    EXPECT_EQ(sendAll(again), (std::vector<std::string>{payload(3), payload(4)}));
}

TEST_F(SpoolDirectory, TornLastLineIsCutOffAndTheRestKept)
{
    {
        ReadingSpool spool;
        ASSERT_TRUE(spool.open(m_directory, 1 << 20).ok());
        spool.add("t", payload(1));
        spool.add("t", payload(2));
    }
    std::filesystem::path last;
    for (const auto& entry : std::filesystem::directory_iterator(m_directory)) {
        // File names are sequences padded with zeros to 20 digits, so comparing them as text
        // orders them as numbers and the greatest is the newest file.
        if (entry.path().extension() == ".spool" && entry.path() > last)
            last = entry.path();
    }
    // A stored line is sequence, tab, topic, tab, payload, newline. This one stops inside the
    // payload with no newline, as a process killed while writing would leave it.
    std::ofstream(last, std::ios::app) << "3\tt\t{\"n\":3,\"pa";
    ReadingSpool again;
    ASSERT_TRUE(again.open(m_directory, 1 << 20).ok());
    EXPECT_EQ(sendAll(again), (std::vector<std::string>{payload(1), payload(2)}));
    // The spool must still take readings after the cut. Only payload(3) comes out, because the
    // first two are already in flight.
    again.add("t", payload(3));
    EXPECT_EQ(sendAll(again), (std::vector<std::string>{payload(3)}));
}

TEST_F(SpoolDirectory, ASkippedLineHoldsNothingBack)
{
    {
        ReadingSpool spool;
        ASSERT_TRUE(spool.open(m_directory, 1 << 20).ok());
        for (int n = 1; n <= 3; ++n)
            spool.add("t", payload(n));
    }
    // The middle reading's line is damaged.
    std::filesystem::path file;
    for (const auto& entry : std::filesystem::directory_iterator(m_directory)) {
        if (entry.path().extension() == ".spool")
            file = entry.path();
    }
    std::string contents = rv::testing::ContentsOf(file.string());
    // Searching from the newline finds the sequence at the start of a line and not a 2 inside a
    // payload. One character is swapped for one, so only that line is harmed. This needs the
    // readings to be in the same file.
    contents.replace(contents.find("\n2\t") + 1, 1, "x");
    std::ofstream(file, std::ios::trunc) << contents;
    {
        ReadingSpool again;
        ASSERT_TRUE(again.open(m_directory, 1 << 20).ok());
        std::vector<std::uint64_t> sequences;
        EXPECT_EQ(sendAll(again, &sequences), (std::vector<std::string>{payload(1), payload(3)}));
        for (const std::uint64_t s : sequences)
            again.acknowledge(s);
        // The sequence that belonged to the damaged line can never be acknowledged. If the spool
        // waited for it, reading 3 would stay behind the gap and be offered again by the third
        // open.
        EXPECT_EQ(again.waiting(), 0U);
    }
    ReadingSpool third;
    ASSERT_TRUE(third.open(m_directory, 1 << 20).ok());
    EXPECT_FALSE(third.nextUnsent());
}

TEST_F(SpoolDirectory, OnePollerAtATime)
{
    ReadingSpool first;
    ASSERT_TRUE(first.open(m_directory, 1 << 20).ok());
    ReadingSpool second;
    // The first spool is still open in this same process, so the lock has to keep out a second
    // spool object and not just another program.
    EXPECT_EQ(second.open(m_directory, 1 << 20).problem, SpoolProblem::Locked);
}

TEST_F(SpoolDirectory, AFileWhereTheDirectoryShouldBeIsRefused)
{
    std::ofstream(m_directory) << "x";
    ReadingSpool spool;
    EXPECT_EQ(spool.open(m_directory, 1 << 20).problem, SpoolProblem::CannotUse);
    std::filesystem::remove(m_directory);
}

// A directory as something other than this spool may have left it: each
// opens, offers every reading once, in the order stored, and runs out;
// acknowledged, nothing is left to offer.
struct HostileDirectory {
    const char* name;
    std::map<std::string, std::string> files;  // name in DIR: contents
    std::vector<std::string> offered;          // the payloads, in order
    // Rows that leave this out expect no file to be set aside.
    std::size_t setAside = 0;                  // files put in DIR/damaged/
};

// Builds a valid slot, which rows then cut short to get a torn one. slot(2) is 20 digits, a space,
// 8 hex digits and a newline, 30 bytes; its first 25 bytes end in the middle of the hash. The hash
// covers the digits alone, without the space.
std::string slot(unsigned long long value)
{
    // The marker's slot: 20 digits, a space, their FNV-1a hash.
    char digits[21];
    std::snprintf(digits, sizeof digits, "%020llu", value);
    std::uint32_t hash = 2166136261U;
    for (const char c : std::string(digits))
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    char text[32];
    std::snprintf(text, sizeof text, "%s %08x\n", digits, static_cast<unsigned>(hash));
    return text;
}

const std::string kSound = "1\tt\tp1\n2\tt\tp2\n3\tt\tp3\n";
// A file is named after the first sequence it should hold; rows such as FileNamedAfterAnother
// break that on purpose.
const char* const kFirst = "00000000000000000001.spool";

// Stored sequences may jump or wrap, yet the test below wants the offered ones to rise by one, so
// 10 and 100000 cannot both be offered under their stored numbers. The marker rows turn on which
// value is believed: with slots 2 and 1 the higher counts, whatever its place, and only p3 is
// left; with slot 1 whole and the second torn, 1 counts and p2 and p3 are left; a marker far above
// every stored sequence is ignored, since believing it would lose all three readings.
const HostileDirectory kHostileDirectories[] = {
    {"HugeSequence", {{kFirst, "1\tt\tp1\n2\tt\tp2\n18446744073709551615\tt\tp3\n"}}, {"p1", "p2", "p3"}},
    {"NearTheWrap",
     {{"18446744073709551610.spool", "18446744073709551610\tt\tp1\n18446744073709551611\tt\tp2\n"}},
     {"p1", "p2"}},
    // What a wrap wrote after the largest sequence: 0, then 1 again.
    {"Wrap", {{kFirst, "1\tt\tp1\n18446744073709551615\tt\tp2\n0\tt\tp3\n1\tt\tp4\n"}}, {"p1", "p2", "p3", "p4"}},
    {"GapInAFile", {{"00000000000000000010.spool", "10\tt\tp1\n100000\tt\tp2\n"}}, {"p1", "p2"}},
    // The marker an earlier version wrote past such a gap covers the first.
    {"GapWithTheMarkerPastIt",
     {{"00000000000000000010.spool", "10\tt\tp1\n100000\tt\tp2\n"}, {"acknowledged", "00000000000000065546\n"}},
     {"p2"}},
    {"GapBetweenFiles", {{kFirst, "1\tt\tp1\n2\tt\tp2\n"}, {"00000000000000000100.spool", "100\tt\tp3\n"}},
     {"p1", "p2", "p3"}},
    {"FileNamedAfterAnother", {{"00000000000000000007.spool", kSound}}, {"p1", "p2", "p3"}},
    // An exact copy goes once; another reading under the same sequence is kept.
    {"DuplicateSequences", {{kFirst, "1\tt\tp1\n2\tt\tp2\n2\tt\tp2\n2\tt\tp3\n3\tt\tp4\n"}}, {"p1", "p2", "p3", "p4"}},
    {"OverlappingFiles", {{kFirst, kSound}, {"00000000000000000002.spool", "2\tt\tp2\n3\tt\tp3\n4\tt\tp4\n"}},
     {"p1", "p2", "p3", "p4"}},
    {"OutOfOrderLines", {{kFirst, "1\tt\tp1\n3\tt\tp2\n2\tt\tp3\n"}}, {"p1", "p2", "p3"}},
    {"EmptyMarker", {{kFirst, kSound}, {"acknowledged", ""}}, {"p1", "p2", "p3"}},
    {"TornOldMarker", {{kFirst, kSound}, {"acknowledged", "0000000000000000000"}}, {"p1", "p2", "p3"}},
    {"TornSlot", {{kFirst, kSound}, {"acknowledged", slot(2).substr(0, 25)}}, {"p1", "p2", "p3"}},
    {"SlotWithAWrongCheck", {{kFirst, kSound}, {"acknowledged", "00000000000000000002 00000000\n"}}, {"p1", "p2", "p3"}},
    {"SecondSlotTorn", {{kFirst, kSound}, {"acknowledged", slot(1) + slot(2).substr(0, 12)}}, {"p2", "p3"}},
    {"BothSlots", {{kFirst, kSound}, {"acknowledged", slot(2) + slot(1)}}, {"p3"}},
    {"OldTwentyDigitMarker", {{kFirst, kSound}, {"acknowledged", "00000000000000000002\n"}}, {"p3"}},
    {"MarkerBeyondBelief", {{kFirst, kSound}, {"acknowledged", "18446744073709551615\n"}}, {"p1", "p2", "p3"}},
    {"FileOfGarbage", {{kFirst, "garbage\nmore garbage\n"}, {"00000000000000000003.spool", "3\tt\tp1\n"}}, {"p1"}, 1},
    {"LineOfGarbage", {{kFirst, "1\tt\tp1\nx\n3\tt\tp2\n"}}, {"p1", "p2"}, 1},
    // Larger than any file the spool writes: not read, set aside.
    {"FileTooLarge",
     {{kFirst, std::string(5 << 20, 'x') + "\n"}, {"00000000000000000010.spool", "10\tt\tp1\n"}},
     {"p1"},
     1},
    // Killed while renumbering: before the new files were whole, and after.
    {"RenumberingCutShort",
     {{"00000000000000000001.spool.old", "1\tt\tp1\n5\tt\tp2\n"}, {"00000000000000000001.spool.new", "1\tt\tp1\n"}},
     {"p1", "p2"}},
    {"RenumberingWhole",
     {{"00000000000000000001.spool.old", "1\tt\tp1\n5\tt\tp2\n"},
      {"00000000000000000001.spool.new", "1\tt\tp1\n2\tt\tp2\n"},
      {"renumbered", ""}},
     {"p1", "p2"}},
};

class HostileSpool : public testing::TestWithParam<HostileDirectory> {
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(m_directory);
        std::filesystem::create_directories(m_directory);
        // Written in binary so that the bytes on disk are exactly those of the row, including
        // cut-off ends and missing newlines.
        for (const auto& [name, contents] : GetParam().files)
            std::ofstream(m_directory + "/" + name, std::ios::binary) << contents;
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    const std::string m_directory = rv::testing::TempPath("hostile_spool");
};

// Opens the prepared directory, drains and acknowledges it, adds one more reading, then looks at
// the files left and opens it again. The inner scope matters: the spool has to be destroyed before
// its leavings are counted and the lock is taken anew.
TEST_P(HostileSpool, OffersEveryReadingOnceInOrderAndRunsOut)
{
    {
        ReadingSpool spool;
        ASSERT_TRUE(spool.open(m_directory, 1 << 20).ok());
        EXPECT_EQ(spool.setAside().size(), GetParam().setAside);
        EXPECT_EQ(spool.waiting(), GetParam().offered.size());
        std::vector<std::string> offered;
        std::vector<std::uint64_t> sequences;
        // Bounded: a spool that runs away fails here instead of spinning.
        while (offered.size() <= GetParam().offered.size()) {
            const auto reading = spool.nextUnsent();
            if (!reading)
                break;
            offered.push_back(reading->payload);
            sequences.push_back(reading->sequence);
        }
        EXPECT_EQ(offered, GetParam().offered);
        // Starts at the second entry, so the row decides where numbering begins and only the steps
        // are checked. Sequences that ran on unevenly or wrapped would show up here.
        for (std::size_t i = 1; i < sequences.size(); ++i)
            EXPECT_EQ(sequences[i], sequences[i - 1] + 1);
        for (const std::uint64_t s : sequences)
            ASSERT_TRUE(spool.acknowledge(s).ok());
        EXPECT_EQ(spool.waiting(), 0U);
        // New readings follow on.
        ASSERT_TRUE(spool.add("t", "new").ok());
        const auto added = spool.nextUnsent();
        ASSERT_TRUE(added);
        EXPECT_EQ(added->payload, "new");
        ASSERT_TRUE(spool.acknowledge(added->sequence).ok());
    }
    EXPECT_EQ(spoolFiles(m_directory), 0U);
    std::size_t leftOver = 0;
    // Looks for names with something after ".spool", such as the ".old" and ".new" files of a
    // renumbering, which spoolFiles does not see.
    for (const auto& entry : std::filesystem::directory_iterator(m_directory))
        leftOver += entry.path().filename().string().find(".spool.") != std::string::npos ? 1U : 0U;
    EXPECT_EQ(leftOver, 0U);
    ReadingSpool again;
    ASSERT_TRUE(again.open(m_directory, 1 << 20).ok());
    EXPECT_FALSE(again.nextUnsent());
    // setAside() names what this open moved away. The damaged files went at the first open, so a
    // second one has nothing to report.
    EXPECT_TRUE(again.setAside().empty());
}

INSTANTIATE_TEST_SUITE_P(Directories, HostileSpool, testing::ValuesIn(kHostileDirectories),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SpoolDirectory, SetAsideFilesCountAndGoFirstWhenFull)
{
    std::filesystem::create_directories(m_directory);
    // One file of 3009 bytes without a single usable line. That leaves 1087 of the 4096 bytes,
    // which the readings added below outgrow, so something has to give way.
    std::ofstream(m_directory + "/" + kFirst) << "garbage\n" << std::string(3000, 'x') << "\n";
    ReadingSpool spool;
    ASSERT_TRUE(spool.open(m_directory, 4096).ok());
    ASSERT_EQ(spool.setAside().size(), 1U);
    // The bound covers set-aside files too, so they cannot fill the disk unnoticed beside the
    // readings.
    EXPECT_GT(spool.bytes(), 3000U);
    std::uint64_t dropped = 0;
    for (int n = 1; n <= 15; ++n) {
        const auto status = spool.add("t", payload(n));
        ASSERT_TRUE(status.ok());
        dropped += status.dropped;
    }
    // The set-aside file made room before any reading did.
    EXPECT_EQ(dropped, 0U);
    EXPECT_LE(spool.bytes(), 4096U);
    EXPECT_TRUE(std::filesystem::is_empty(m_directory + "/damaged"));
    EXPECT_EQ(spool.waiting(), 15U);
}

// The marker is not brought up to date on disk for each acknowledgement, so a kill can lose the
// latest ones. The test fixes the cost: at most 64 acknowledged readings are offered again.
TEST_F(SpoolDirectory, AKillReplaysAtMostOneBatchOfAcknowledged)
{
    ReadingSpool spool;
    ASSERT_TRUE(spool.open(m_directory, 1 << 20).ok());
    for (int n = 1; n <= 200; ++n)
        spool.add("t", payload(n));
    std::vector<std::uint64_t> sequences;
    sendAll(spool, &sequences);
    for (const std::uint64_t s : sequences)
        spool.acknowledge(s);
    // The directory as a kill would leave it: the spool still open.
    const std::string killed = rv::testing::TempPath("spool_killed");
    // Without this, files left by an earlier run would make the copy throw, since by default it
    // does not overwrite. The copy also lies on another path, so it can be opened while the
    // original is still locked.
    std::filesystem::remove_all(killed);
    std::filesystem::copy(m_directory, killed);
    ReadingSpool after;
    ASSERT_TRUE(after.open(killed, 1 << 20).ok());
    EXPECT_LE(after.waiting(), 64U);
    after.close();
    std::filesystem::remove_all(killed);
    // A clean close writes it all.
    spool.close();
    // Opens only because both spools were closed first: spool gave up the directory's lock, and
    // after is free to be used again.
    ASSERT_TRUE(after.open(m_directory, 1 << 20).ok());
    EXPECT_EQ(after.waiting(), 0U);
}

TEST_F(SpoolDirectory, AMarkerThatCannotBeWrittenIsSaidOnce)
{
    std::filesystem::create_directories(m_directory);
    // On Linux, every write to /dev/full fails as if the disk were full. Putting it in the
    // marker's place lets the reading files work as usual while the marker cannot be stored, and
    // open() must still succeed on it.
    std::filesystem::create_symlink("/dev/full", m_directory + "/acknowledged");
    ReadingSpool spool;
    ASSERT_TRUE(spool.open(m_directory, 1 << 20).ok());
    for (int n = 1; n <= 3; ++n)
        spool.add("t", payload(n));
    std::vector<std::uint64_t> sequences;
    sendAll(spool, &sequences);
    std::vector<SpoolProblem> problems;
    for (const std::uint64_t s : sequences)
        problems.push_back(spool.acknowledge(s).problem);
    // Only the first acknowledgement reports the failure, so a caller that logs problems is not
    // flooded. The readings still count as acknowledged in the running spool, as waiting() shows.
    EXPECT_EQ(problems, (std::vector<SpoolProblem>{SpoolProblem::MarkerFailed, SpoolProblem::None, SpoolProblem::None}));
    EXPECT_EQ(spool.waiting(), 0U);
}

// A reading given up while it was in flight may still be acknowledged: it
// is counted as dropped only when its connection is lost first.
struct DropInFlight {
    const char* name;
    bool acknowledgedAfterTheDrop;
};

class DroppedWhileInFlight : public testing::TestWithParam<DropInFlight> {};

// Reading 1 is sent and then pushed out by newer ones. If the adds reported 11 drops, dropped()
// has to stay at 11 when reading 1 is acknowledged after all, and become 12 when resend() says the
// connection was lost.
TEST_P(DroppedWhileInFlight, CountsOnlyWhatTheBrokerNeverGot)
{
    ReadingSpool spool;
    ASSERT_TRUE(spool.open({}, 4096).ok());
    ASSERT_TRUE(spool.add("t", payload(1)).ok());
    const auto inFlight = spool.nextUnsent();
    ASSERT_TRUE(inFlight);
    std::uint64_t said = 0;
    int n = 2;
    // Runs until a drop is reported. Giving up reading 1 does not end the loop by itself, as it is
    // in flight and not yet counted. The limit of 200 turns a spool that never drops into a
    // failure instead of an endless loop.
    while (said == 0 && spool.dropped() == 0 && n < 200) {
        const auto status = spool.add("t", payload(n++));
        ASSERT_TRUE(status.ok());
        said += status.dropped;
    }
    ASSERT_LT(n, 200);
    // The reading is no longer stored, but its sequence must still be recognised, or it would
    // later be counted as lost.
    if (GetParam().acknowledgedAfterTheDrop)
        spool.acknowledge(inFlight->sequence);
    else
        spool.resend();
    // Every reading added and neither waiting nor acknowledged is dropped.
    const std::uint64_t acknowledged = GetParam().acknowledgedAfterTheDrop ? 1 : 0;
    // n was raised after each add, so n - 1 readings were added in all, the first one included.
    EXPECT_EQ(spool.dropped() + spool.waiting() + acknowledged, static_cast<std::uint64_t>(n - 1));
    EXPECT_EQ(spool.dropped(), said + (GetParam().acknowledgedAfterTheDrop ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(Drops, DroppedWhileInFlight,
                         testing::Values(DropInFlight{"AcknowledgedAfterTheDrop", true},
                                         DropInFlight{"ConnectionLostAfterTheDrop", false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

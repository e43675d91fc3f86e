// The spool on real files (and in memory): order, removal on
// acknowledgement only, replay after a reopen, the bound, a torn line and
// the one-poller lock.

#include "publish/reading_spool.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using rv::publish::ReadingSpool;
using rv::publish::SpoolProblem;

std::string payload(int n)
{
    return R"({"n":)" + std::to_string(n) + R"(,"pad":"....................................................."})";
}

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
    static inline int m_counter = 0;
};

TEST_P(Spool, SendsInOrderAndForgetsOnlyWhatWasAcknowledged)
{
    ReadingSpool spool;
    ASSERT_TRUE(spool.open(m_directory, 1 << 20).ok());
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(spool.add("t/" + std::to_string(n), payload(n)).ok());
    std::vector<std::uint64_t> sequences;
    EXPECT_EQ(sendAll(spool, &sequences), (std::vector<std::string>{payload(1), payload(2), payload(3), payload(4), payload(5)}));
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    // Acknowledged out of order, as a broker may.
    spool.acknowledge(2);
    spool.acknowledge(1);
    EXPECT_EQ(spool.waiting(), 3U);
    // The connection is lost: what was not acknowledged goes again, in order.
    spool.resend();
    EXPECT_EQ(sendAll(spool), (std::vector<std::string>{payload(3), payload(4), payload(5)}));
    for (const std::uint64_t s : {3U, 4U, 5U, 5U})
        ASSERT_TRUE(spool.acknowledge(s).ok());
    EXPECT_EQ(spool.waiting(), 0U);
    spool.resend();
    EXPECT_FALSE(spool.nextUnsent());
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
        dropped += status.dropped;
    }
    EXPECT_GT(dropped, 0U);
    EXPECT_EQ(spool.dropped(), dropped);
    EXPECT_LE(spool.bytes(), 4096U);
    EXPECT_EQ(dropped + spool.waiting(), 100U);
    const std::vector<std::string> sent = sendAll(spool);
    ASSERT_EQ(sent.size(), spool.waiting());
    // What is left is the newest, in order.
    EXPECT_EQ(sent.front(), payload(static_cast<int>(dropped) + 1));
    EXPECT_EQ(sent.back(), payload(100));
}

INSTANTIATE_TEST_SUITE_P(Storage, Spool, testing::Values(true, false),
                         [](const auto& storage) { return storage.param ? std::string("OnDisk") : std::string("InMemory"); });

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
        sendAll(spool);
        spool.acknowledge(1);
        spool.acknowledge(2);
    }
    ReadingSpool again;
    ASSERT_TRUE(again.open(m_directory, 1 << 20).ok());
    EXPECT_EQ(again.waiting(), 2U);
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
        if (entry.path().extension() == ".spool" && entry.path() > last)
            last = entry.path();
    }
    std::ofstream(last, std::ios::app) << "3\tt\t{\"n\":3,\"pa";
    ReadingSpool again;
    ASSERT_TRUE(again.open(m_directory, 1 << 20).ok());
    EXPECT_EQ(sendAll(again), (std::vector<std::string>{payload(1), payload(2)}));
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
    contents.replace(contents.find("\n2\t") + 1, 1, "x");
    std::ofstream(file, std::ios::trunc) << contents;
    {
        ReadingSpool again;
        ASSERT_TRUE(again.open(m_directory, 1 << 20).ok());
        std::vector<std::uint64_t> sequences;
        EXPECT_EQ(sendAll(again, &sequences), (std::vector<std::string>{payload(1), payload(3)}));
        for (const std::uint64_t s : sequences)
            again.acknowledge(s);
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
    EXPECT_EQ(second.open(m_directory, 1 << 20).problem, SpoolProblem::Locked);
}

TEST_F(SpoolDirectory, AFileWhereTheDirectoryShouldBeIsRefused)
{
    std::ofstream(m_directory) << "x";
    ReadingSpool spool;
    EXPECT_EQ(spool.open(m_directory, 1 << 20).problem, SpoolProblem::CannotUse);
    std::filesystem::remove(m_directory);
}

}  // namespace

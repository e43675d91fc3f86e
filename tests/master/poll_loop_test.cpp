#include "master/poll_loop.h"

#include <gtest/gtest.h>

namespace {

using rv::master::PollLoop;
using rv::master::PollPlan;

// A plan the loop cannot run starts nothing, and the port is not touched.
TEST(PollLoop, RefusesAPlanWithoutAddressesOrInterval)
{
    rv::master::SerialMaster master;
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

}  // namespace

// --mqtt's URL and the topics' prefix: what is taken and why the rest is not.

#include "publish/broker_url.h"
#include "publish/topic_names.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using rv::publish::BrokerUrl;
using rv::publish::BrokerUrlError;
using rv::publish::ParseBrokerUrl;

// The defaults let a refused row give its text alone, since host, port and tls are compared only
// for URLs that are taken.
struct UrlRow {
    const char* text;
    bool taken;
    bool tls = false;
    const char* host = "";
    int port = 0;
};

void PrintTo(const UrlRow& row, std::ostream* out)
{
    *out << row.text;
}

class BrokerUrls : public testing::TestWithParam<UrlRow> {};

TEST_P(BrokerUrls, Parse)
{
    const UrlRow& row = GetParam();
    const auto url = ParseBrokerUrl(row.text);
    // Fatal on a mismatch, because the std::get calls below throw when the variant holds the other
    // alternative.
    ASSERT_EQ(std::holds_alternative<BrokerUrl>(url), row.taken) << row.text;
    if (!row.taken) {
        EXPECT_FALSE(std::get<BrokerUrlError>(url).reason.empty());
        return;
    }
    const BrokerUrl& parsed = std::get<BrokerUrl>(url);
    EXPECT_EQ(parsed.tls, row.tls);
    EXPECT_EQ(parsed.host, row.host);
    EXPECT_EQ(parsed.port, row.port);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BrokerUrls,
    testing::Values(UrlRow{"mqtt://broker.lan", true, false, "broker.lan", 1883},
                    UrlRow{"mqtts://broker.lan", true, true, "broker.lan", 8883},
                    UrlRow{"mqtt://127.0.0.1:1884", true, false, "127.0.0.1", 1884},
                    UrlRow{"mqtts://[::1]:8884", true, true, "::1", 8884},
                    UrlRow{"mqtt://[fe80::1]", true, false, "fe80::1", 1883},
                    UrlRow{"tcp://broker", false}, UrlRow{"broker:1883", false}, UrlRow{"mqtt://", false},
                    UrlRow{"mqtt://host:", false}, UrlRow{"mqtt://host:0", false}, UrlRow{"mqtt://host:65536", false},
                    UrlRow{"mqtt://host:18x3", false}, UrlRow{"mqtt://host/path", false},
                    UrlRow{"mqtt://user@host", false}, UrlRow{"mqtt://::1", false}, UrlRow{"mqtt://[::1", false},
                    UrlRow{"mqtt://[::1]x", false}));

// The text names the port even when it is the scheme's default, and puts back the brackets that
// parsing takes off.
TEST(BrokerUrlText, BracketsIpv6AndNamesThePort)
{
    EXPECT_EQ(rv::publish::BrokerUrlText({true, "::1", 8883}), "mqtts://[::1]:8883");
    EXPECT_EQ(rv::publish::BrokerUrlText({false, "h", 1883}), "mqtt://h:1883");
}

// A device loses its /dev/, while a network port keeps its scheme with "://" turned into "-".
// Characters that would be wildcards, spaces or further topic levels become '_', so a+b#c d gives
// a_b_c_d and gw.farm/x gives gw.farm_x. An empty host becomes '_', which avoids an empty level
// between two slashes.
TEST(TopicPrefix, DefaultHasHostAndPortWithoutWildcards)
{
    EXPECT_EQ(rv::publish::DefaultTopicPrefix("farm-pc", "/dev/ttyUSB0"), "rv7316e/farm-pc/ttyUSB0");
    EXPECT_EQ(rv::publish::DefaultTopicPrefix("a+b#c d", "COM3"), "rv7316e/a_b_c_d/COM3");
    EXPECT_EQ(rv::publish::DefaultTopicPrefix("", "COM1"), "rv7316e/_/COM1");
    EXPECT_EQ(rv::publish::DefaultTopicPrefix("pc", "tcp://10.0.0.5:4001"), "rv7316e/pc/tcp-10.0.0.5:4001");
    EXPECT_EQ(rv::publish::DefaultTopicPrefix("pc", "mbtcp://gw.farm/x"), "rv7316e/pc/mbtcp-gw.farm_x");
}

TEST(TopicPrefix, Problems)
{
    for (const char* bad : {"", "/a", "a/", "a/+/b", "a/#", "a\tb"})
        EXPECT_TRUE(rv::publish::TopicPrefixProblem(bad)) << bad;
    // One problem is length: 201 characters are too many. A space inside a level, as in the next
    // check, is accepted in a prefix the user chose, although the default prefix replaces it.
    EXPECT_TRUE(rv::publish::TopicPrefixProblem(std::string(201, 'a')));
    EXPECT_FALSE(rv::publish::TopicPrefixProblem("farm/line 1"));
}

}  // namespace

/*
 * Tests Publisher end to end against a TestBroker, with MqttListener acting as a collector that
 * records what arrives. A Publisher is built from BrokerSettings, and Start returns an empty
 * string when it accepts them. Publish queues a message in the outbox file, from which the broker
 * link delivers it. WaitDelivered reports whether the backlog emptied in time, and TakeNotices
 * hands over the text notices gathered since the last call. The fixture adds a station user and a
 * collector user and gives each station id its own outbox file in a temporary folder.
 */
#include "network/publisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/mqtt_listener.h"
#include "tests/support/network_lab.h"
#include "tests/support/temp_dir.h"

namespace orvane::network {
namespace {

using namespace std::chrono_literals;
using orvane::testing::MqttListener;
using orvane::testing::TempDir;
using orvane::testing::TestBroker;
using orvane::testing::WaitFor;

// True when any notice contains part; notices are matched by a fragment, not by their whole text.
bool Has(const std::vector<std::string>& notices, const std::string& part) {
    return std::any_of(notices.begin(), notices.end(),
                       [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

// Drains the new notices into all and returns a copy of everything gathered so far, so a WaitFor
// loop can keep polling and still see notices taken in earlier rounds.
std::vector<std::string> Collect(Publisher& p, std::vector<std::string>& all) {
    for (std::string& n : p.TakeNotices()) {
        all.push_back(std::move(n));
    }
    return all;
}

class PublisherTest : public ::testing::Test {
  protected:
    // An ASSERT in SetUp ends the test before its body if the broker could not be prepared or the
    // users could not be added.
    void SetUp() override {
        ASSERT_TRUE(broker_.Error().empty()) << broker_.Error();
        ASSERT_TRUE(broker_.AddUser("ST1", "pw1") && broker_.AddUser("collector", "pwc"))
            << broker_.Error();
    }
    // The password is always pw1, the station user's, and Reader overrides it; the outbox file is
    // named after the id, so two stations in one test keep separate queues.
    BrokerSettings Station(const std::string& id, const std::string& user) const {
        BrokerSettings s;
        s.url = broker_.Url();
        s.stationId = id;
        s.user = user;
        s.password = "pw1";
        s.caFile = broker_.CaFile();
        s.outboxPath = dir_.File("outbox-" + id + ".sqlite");
        return s;
    }
    BrokerSettings Reader() const {
        // The collector's settings reuse Station with an empty id; only the user and the password
        // differ.
        BrokerSettings s = Station("", "collector");
        s.password = "pwc";
        return s;
    }

    TempDir dir_;
    TestBroker broker_{ORVANE_NETWORK_DATA};
};

// Messages published while the broker is away, by a program that is then stopped and started
// again, all arrive once it is back, in the order they were published.
TEST_F(PublisherTest, DeliversTheBacklogInOrderAfterARestartAndABrokerOutage) {
    ASSERT_TRUE(broker_.Start()) << broker_.Error();
    {
        MqttListener listener(Reader(), "orvane/v1/+/detection");
        ASSERT_TRUE(listener.WaitSubscribed()) << listener.Error() << broker_.Log();
    }
    // From here on the first publisher runs with no broker, so all 100 messages stay in its
    // outbox.
    broker_.Stop();
    std::vector<std::string> first;
    {
        Publisher publisher(Station("ST1", "ST1"));
        ASSERT_EQ(publisher.Start(), "");
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(publisher.Publish("detection", std::to_string(i)));
        }
        EXPECT_EQ(publisher.Backlog(), 100);
        // The first publisher must report the broker unreachable before it is destroyed at the end
        // of this block.
        EXPECT_TRUE(WaitFor([&] { return Has(Collect(publisher, first), "unreachable"); }, 10s));
    }
    // A second Publisher with the same settings opens the same outbox file and finds the 100
    // messages left by the first.
    Publisher publisher(Station("ST1", "ST1"));
    ASSERT_EQ(publisher.Start(), "");
    for (int i = 100; i < 150; ++i) {
        ASSERT_TRUE(publisher.Publish("detection", std::to_string(i)));
    }
    std::vector<std::string> notices;
    EXPECT_TRUE(Has(Collect(publisher, notices), "100 messages waiting from before"));
    // Only now does the broker come back, after the second run has queued its 50 messages behind
    // the old 100.
    ASSERT_TRUE(broker_.Start()) << broker_.Error();
    MqttListener listener(Reader(), "orvane/v1/+/detection");
    // The notices are appended to a failure message to show what the publisher reported while it
    // waited.
    ASSERT_TRUE(publisher.WaitDelivered(30s))
        << broker_.Log() << ::testing::PrintToString(Collect(publisher, notices));
    ASSERT_TRUE(listener.WaitHeard(150, 20s)) << listener.Heard().size();
    std::vector<std::string> payloads;
    for (const auto& [topic, payload] : listener.Heard()) {
        EXPECT_EQ(topic, "orvane/v1/ST1/detection");
        // A message in flight when the link broke may come twice; never out of order after
        // the first of it.
        if (payloads.empty() || payload != payloads.back()) {
            payloads.push_back(payload);
        }
    }
    // The expected payloads are 0 to 149: the 100 from the first run, then the 50 from the second,
    // in publish order.
    std::vector<std::string> expected;
    for (int i = 0; i < 150; ++i) {
        expected.push_back(std::to_string(i));
    }
    EXPECT_EQ(payloads, expected);
    EXPECT_TRUE(WaitFor([&] { return Has(Collect(publisher, notices), "backlog delivered"); }, 5s));
}

// The broker lets a station publish only under its own ID: a station set up with another ID
// than its user name is refused, says so, and its outbox does not stall on it.
TEST_F(PublisherTest, TheBrokerRefusesAStationPublishingUnderAnotherId) {
    ASSERT_TRUE(broker_.Start()) << broker_.Error();
    MqttListener listener(Reader(), "orvane/v1/#");
    ASSERT_TRUE(listener.WaitSubscribed()) << listener.Error();
    // The user ST1 with password pw1 gets through; only the topic, which carries ST2, is not ST1's
    // own.
    Publisher impostor(Station("ST2", "ST1"));
    ASSERT_EQ(impostor.Start(), "");
    ASSERT_TRUE(impostor.Publish("detection", "{}"));
    // WaitDelivered still returns true, so the refused message no longer counts in the backlog.
    EXPECT_TRUE(impostor.WaitDelivered(10s));
    std::vector<std::string> notices;
    EXPECT_TRUE(WaitFor([&] { return Has(Collect(impostor, notices), "refused"); }, 5s));
    Publisher honest(Station("ST1", "ST1"));
    ASSERT_EQ(honest.Start(), "");
    ASSERT_TRUE(honest.Publish("detection", "{}"));
    ASSERT_TRUE(listener.WaitHeard(1, 10s));
    // The short wait gives any late message from the impostor time to arrive before the count of
    // one is checked.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(listener.Heard().size(), 1u);
    EXPECT_EQ(listener.Heard()[0].first, "orvane/v1/ST1/detection");
}

// A broker that has no collector subscribed takes a message but gives it to no one: the
// station keeps it until a collector is there.
TEST_F(PublisherTest, KeepsMessagesThatNoCollectorTook) {
    ASSERT_TRUE(broker_.Start()) << broker_.Error();
    Publisher publisher(Station("ST1", "ST1"));
    ASSERT_EQ(publisher.Start(), "");
    ASSERT_TRUE(publisher.Publish("detection", "early"));
    std::vector<std::string> notices;
    // The broker is up but nobody is subscribed, and the publisher must notice that and keep the
    // message in its backlog.
    EXPECT_TRUE(WaitFor([&] { return Has(Collect(publisher, notices), "no collector"); }, 15s));
    EXPECT_EQ(publisher.Backlog(), 1);
    // A shared subscription in the group collectors; once it exists, the kept message is delivered
    // to this listener.
    MqttListener listener(Reader(), "$share/collectors/orvane/v1/+/detection");
    ASSERT_TRUE(listener.WaitSubscribed()) << listener.Error();
    ASSERT_TRUE(publisher.WaitDelivered(20s));
    ASSERT_TRUE(listener.WaitHeard(1, 5s));
    EXPECT_EQ(listener.Heard()[0].second, "early");
}

// A station may be named by its client certificate instead of a user and password; the ACL
// holds it to that name the same.
TEST_F(PublisherTest, AClientCertificateNamesTheStation) {
    ASSERT_TRUE(broker_.Start()) << broker_.Error();
    // ClientCertificate gives the certificate and key files for ST1; an empty certificate path
    // means it failed.
    const auto [crt, key] = broker_.ClientCertificate("ST1");
    ASSERT_FALSE(crt.empty()) << broker_.Error();
    MqttListener listener(Reader(), "orvane/v1/#");
    ASSERT_TRUE(listener.WaitSubscribed()) << listener.Error();
    // Both publishers present the same ST1 certificate on the certificate URL with no password;
    // only their station ids differ.
    auto named = [&](const std::string& id) {
        BrokerSettings s = Station(id, "");
        s.url = broker_.CertificateUrl();
        s.password.clear();
        s.certFile = crt;
        s.keyFile = key;
        return s;
    };
    Publisher impostor(named("ST2"));
    ASSERT_EQ(impostor.Start(), "");
    ASSERT_TRUE(impostor.Publish("detection", "from ST2?"));
    Publisher station(named("ST1"));
    ASSERT_EQ(station.Start(), "");
    ASSERT_TRUE(station.Publish("detection", "from ST1"));
    ASSERT_TRUE(station.WaitDelivered(20s)) << broker_.Log();
    ASSERT_TRUE(impostor.WaitDelivered(20s));
    std::vector<std::string> notices;
    EXPECT_TRUE(WaitFor([&] { return Has(Collect(impostor, notices), "refused"); }, 5s));
    // Waits so that a late message from the impostor would be counted before the single heard
    // message is checked.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(listener.Heard().size(), 1u);
    EXPECT_EQ(listener.Heard()[0],
              (std::pair<std::string, std::string>{"orvane/v1/ST1/detection", "from ST1"}));
}

TEST_F(PublisherTest, RefusesWrongPasswordsAndUnverifiedBrokers) {
    ASSERT_TRUE(broker_.Start()) << broker_.Error();
    struct Case {
        const char* what;
        std::string password;
        std::string caFile;  // empty: the system's CAs, which never signed the test broker
    };
    for (const Case& c : {Case{"wrong password", "nope", broker_.CaFile()},
                          Case{"certificate not verified", "pw1", ""}}) {
        BrokerSettings s = Station("ST1", "ST1");
        s.password = c.password;
        s.caFile = c.caFile;
        // Each case gets its own outbox file, named after it, so the second case does not find the
        // first one's message.
        s.outboxPath = dir_.File(std::string(c.what) + ".sqlite");
        // Start accepts these settings; the failure shows only as a link that never connects and a
        // message still in the outbox.
        Publisher publisher(s);
        ASSERT_EQ(publisher.Start(), "") << c.what;
        ASSERT_TRUE(publisher.Publish("status", "{}"));
        EXPECT_FALSE(publisher.WaitDelivered(2s)) << c.what;
        EXPECT_FALSE(publisher.Connected()) << c.what;
        EXPECT_EQ(publisher.Backlog(), 1) << c.what;
    }
}

TEST(Publisher, SaysWhenItsOutboxDropsTheOldest) {
    TempDir dir;
    BrokerSettings s;
    // Nothing listens on the free port, so all seven messages stay queued and capacity 5 forces
    // two drops.
    s.url = "mqtt://127.0.0.1:" + std::to_string(orvane::testing::FreePort());  // nobody there
    s.stationId = "ST1";
    s.outboxPath = dir.File("o.sqlite");
    s.outboxCapacity = 5;
    Publisher publisher(s);
    ASSERT_EQ(publisher.Start(), "");
    for (int i = 0; i < 7; ++i) {
        publisher.Publish("detection", std::to_string(i));
    }
    EXPECT_EQ(publisher.Backlog(), 5);
    std::vector<std::string> notices;
    Collect(publisher, notices);
    // The sixth and the seventh Publish each drop the oldest message, and each drop gives one
    // notice starting with the warning.
    EXPECT_EQ(std::count_if(
                  notices.begin(), notices.end(),
                  [](const std::string& n) { return n.find("Warning: network outbox full") == 0; }),
              2);
}

TEST(Publisher, RefusesSettingsItCannotUse) {
    TempDir dir;
    for (const auto& [url, station] :
         {std::pair{"tcp://broker", "ST1"}, {"mqtts://broker", "a/b"}, {"mqtts://broker", ""}}) {
        BrokerSettings s;
        s.url = url;
        s.stationId = station;
        s.outboxPath = dir.File("o.sqlite");
        Publisher publisher(s);
        EXPECT_NE(publisher.Start(), "") << url << " " << station;
    }
}

}  // namespace
}  // namespace orvane::network

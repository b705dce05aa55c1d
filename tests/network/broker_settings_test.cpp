/*
 * Checks the broker URL parser and the station id check against tables of accepted and refused
 * inputs. On refusal ParseBrokerUrl returns an address that tests false and fills the error
 * string. The tests require both of these, so a refusal must always explain itself.
 */
#include "network/broker_settings.h"

#include <gtest/gtest.h>

namespace orvane::network {
namespace {

TEST(BrokerSettings, ParsesBrokerUrls) {
    struct Case {
        const char* url;
        const char* host;  // null: refused
        int port;
        bool tls;
    };
    // Default ports follow the scheme: mqtts gives 8883 with TLS, mqtt gives 1883 without, and
    // brackets around an IPv6 host are dropped. Refused are other schemes, an empty host, an empty
    // or non-numeric port, a port above 65535, an unclosed bracket and a path after the host.
    for (const Case& c :
         {Case{"mqtts://broker.example.org", "broker.example.org", 8883, true},
          Case{"mqtts://broker:9883/", "broker", 9883, true},
          Case{"mqtt://10.0.0.2", "10.0.0.2", 1883, false},
          Case{"mqtt://[::1]:1884", "::1", 1884, false}, Case{"mqtts://[::1]", "::1", 8883, true},
          Case{"http://broker", nullptr, 0, false}, Case{"mqtts://", nullptr, 0, false},
          Case{"mqtts://broker:", nullptr, 0, false},
          Case{"mqtts://broker:70000", nullptr, 0, false},
          Case{"mqtts://broker:88x", nullptr, 0, false}, Case{"mqtts://[::1", nullptr, 0, false},
          Case{"mqtts://broker/path", nullptr, 0, false}}) {
        std::string error;
        const auto address = ParseBrokerUrl(c.url, error);
        if (c.host == nullptr) {
            EXPECT_FALSE(address) << c.url;
            EXPECT_FALSE(error.empty()) << c.url;
            continue;
        }
        ASSERT_TRUE(address) << c.url << ": " << error;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port) << c.url;
        EXPECT_EQ(address->tls, c.tls) << c.url;
    }
}

TEST(BrokerSettings, StationIdsThatCanNameATopic) {
    // 19 characters is still accepted, and spaces, dashes and underscores are allowed; refused are
    // empty ids, the topic characters / + # and a 20-character id.
    for (const char* id : {"G4ABC", "a", "Station 19 chars 19", "DL-0815_x"}) {
        EXPECT_TRUE(IsValidStationId(id)) << id;
    }
    for (const char* id : {"", "a/b", "a+", "#", "twenty characters!!!"}) {
        EXPECT_FALSE(IsValidStationId(id)) << id;
    }
}

}  // namespace
}  // namespace orvane::network

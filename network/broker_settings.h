#pragma once

#include <optional>
#include <string>

namespace orvane::network {

// Where and how a station reaches its MQTT broker. Publishing is off while `url` is empty.
struct BrokerSettings {
    std::string url;        // mqtts://host[:8883] (TLS) or mqtt://host[:1883]
    std::string stationId;  // also the topic level: orvane/v1/<station id>/...
    std::string user;       // empty: no user name (a client certificate may name the station)
    std::string password;
    std::string certFile;  // client certificate and its key, PEM, instead of a password
    std::string keyFile;
    std::string caFile;       // the broker's CA, PEM; empty: the system's CA certificates
    bool verifyPeer = true;   // off only for a test broker whose certificate cannot be checked
    std::string outboxPath;   // the outbox's SQLite file
    long outboxCapacity = 0;  // messages kept at most; 0: kWeekOfMessages

    bool Enabled() const { return !url.empty(); }
};

// A week of detections at a busy station's rate (500 an hour), with its status messages.
inline constexpr long kWeekOfMessages = 7 * 24 * (500 + 60);

struct BrokerAddress {
    std::string host;
    int port = 0;
    bool tls = false;
};

// "mqtts://host[:port]" or "mqtt://host[:port]" (a bracketed IPv6 host too). Nothing, with
// `error` saying why, for anything else.
std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url, std::string& error);

// Whether `id` can be a topic level and a station ID: 1 to 19 characters, no '/', '+', '#'.
bool IsValidStationId(const std::string& id);

// The outbox file's default place: $XDG_STATE_HOME/orvane (else ~/.local/state/orvane),
// outbox-<station id>.sqlite.
std::string DefaultOutboxPath(const std::string& stationId);

}  // namespace orvane::network

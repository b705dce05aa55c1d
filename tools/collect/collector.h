#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "network/broker_settings.h"
#include "tools/collect/message_check.h"
#include "tools/collect/message_store.h"

struct mosquitto;
struct mosquitto_message;

namespace orvane {

struct CollectorSettings {
    network::BrokerSettings broker;  // url, user and password or certificate, CA
    std::string group = "orvane";    // the shared subscription's group: collectors that share
                                     // one group share the messages; each group gets them all
    std::string clientId;            // the broker keeps the session under it while away
    std::size_t maxBytes = 16384;    // a larger message is refused
    std::size_t batch = 1000;        // messages at most in one transaction
};

// Takes the stations' messages from a shared subscription and stores them. At least once:
// the broker hears that a message was taken (PUBACK) only after the transaction holding it has
// committed, so a collector that is killed loses nothing: the broker sends again what it had
// not heard of, and the store's keys keep each message once. A message that fails the checks
// is refused for good, with its reason logged and counted.
class Collector {
  public:
    struct Counts {
        long received = 0;
        long stored = 0;      // rows added
        long duplicates = 0;  // messages already stored
        long rejected = 0;
        std::map<std::string, long> reasons;  // rejected, by the reason's first word
    };

    // `log` receives one line per event worth an operator's eye.
    Collector(CollectorSettings settings, MessageStore& store,
              std::function<void(const std::string&)> log);
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Runs until `stop` says so (asked between network waits of at most 200 ms): an empty
    // text, or the error that ended it (settings, or a store that fails: what was not stored
    // is not acknowledged, and comes again).
    std::string Run(const std::function<bool()>& stop);

    const Counts& GetCounts() const { return counts_; }

  private:
    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    // Stores the batch; false when the store failed.
    bool Commit();

    CollectorSettings settings_;
    MessageStore& store_;
    std::function<void(const std::string&)> log_;
    std::vector<CollectedMessage> batch_;
    Counts counts_;
};

}  // namespace orvane

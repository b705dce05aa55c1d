#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/broker_settings.h"
#include "network/mqtt_client.h"
#include "network/outbox.h"

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

namespace orvane::network {

// Sends a station's messages to the broker, QoS 1, through the outbox: a message is stored
// first and forgotten only when the broker has acknowledged it, so nothing is lost to a broker
// that is away, a network that is down or a program that is stopped; the next start sends
// what is left, oldest first. Messages go out in the order they were stored, a window of them
// in flight at a time. What a front end should tell its user (the broker unreachable, the
// backlog delivered, messages dropped from a full outbox, a message the broker refused) comes
// as notices. Publish and the queries are called from one thread; the network works on its
// own.
class Publisher {
  public:
    static constexpr int kWindow = 64;  // messages in flight at once
    // After connecting, and after the broker said no one subscribes, sending waits this long:
    // the collectors reconnect within a second or two of a broker's restart, and a broker
    // (Mosquitto 2.0) does not keep their shared subscriptions across one, so a message sent
    // before they are back would go to no one.
    static constexpr std::chrono::seconds kSettle{5};

    explicit Publisher(BrokerSettings settings);
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;
    ~Publisher();

    // Opens the outbox and starts connecting. An empty text, or what is wrong (the settings,
    // the outbox); a broker that cannot be reached yet is no error, only a notice.
    std::string Start();
    // Stores a message for orvane/v1/<station id>/<kind> and sends it when it can. False when
    // the outbox could not store it (a notice says why).
    bool Publish(const std::string& kind, const std::string& payload);
    // The notices since the last call, oldest first.
    std::vector<std::string> TakeNotices();
    bool Connected() const;
    long Backlog() const;
    // Waits until the outbox is empty or `limit` has passed; true when it is empty.
    bool WaitDelivered(std::chrono::milliseconds limit);

  private:
    static void OnConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property*);
    static void OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*);
    static void OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*);

    // The network thread: connects, reconnects (1 s, then up to 5 s apart) and runs the
    // client until the publisher goes.
    void NetworkLoop(BrokerAddress address);
    void SendMoreLocked();
    void NoteLocked(std::string text);

    const BrokerSettings settings_;
    std::string prefix_;  // orvane/v1/<station id>/
    std::unique_ptr<Outbox> outbox_;
    std::unique_ptr<MqttClient> client_;

    mutable std::mutex mutex_;
    std::condition_variable drained_;
    bool connected_ = false;
    bool away_ = false;  // an unreachable broker has been noted and not yet recovered
    std::chrono::steady_clock::time_point sendAfter_;  // no sending before
    bool noSubscriberNoted_ = false;
    std::int64_t lastSent_ = 0;  // the newest outbox id handed to the client since connecting
    std::map<int, std::int64_t> inFlight_;  // message id -> outbox id
    std::vector<std::string> notices_;

    std::atomic<bool> stopping_ = false;
    std::thread network_;  // last: it stops first
};

}  // namespace orvane::network

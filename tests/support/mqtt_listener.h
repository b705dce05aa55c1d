/*
 * A test's MQTT subscriber built on the program's own MqttClient: the constructor configures the
 * client from broker settings, hangs three libmosquitto callbacks on its handle and starts it. On
 * each accepted connect it subscribes to the filter at QoS 1; the broker's acknowledgement sets a
 * flag, and each message is appended, both under the one mutex that Heard() and the waits also
 * take. Callers check Error() first, then WaitSubscribed() before publishing, then WaitHeard().
 */
#pragma once

#include <mosquitto.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "network/broker_settings.h"
#include "network/mqtt_client.h"
#include "tests/support/network_lab.h"

namespace orvane::testing {

// A subscriber that keeps what it hears, as (topic, payload) in arrival order. Its session
// outlives Stop() of the broker, so it gets what was published while it was away.
class MqttListener {
  public:
    MqttListener(const network::BrokerSettings& settings, const std::string& filter)
        : client_("orvane-test-listener", false, this), filter_(filter) {
        std::string error;
        const auto address = network::ParseBrokerUrl(settings.url, error);
        client_.UseMqtt311();
        // A URL that cannot be parsed leaves ParseBrokerUrl's message as the error; otherwise
        // Configure's result stands, and on a non-empty error no callbacks are set and nothing is
        // started.
        error_ = address ? client_.Configure(settings, *address) : error;
        if (!error_.empty()) {
            return;
        }
        // This runs on every connect with rc 0, so after a broker restart the filter is subscribed
        // again.
        mosquitto_connect_callback_set(client_.Get(), [](mosquitto* m, void* self, int rc) {
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, static_cast<MqttListener*>(self)->filter_.c_str(),
                                    1);
            }
        });
        mosquitto_subscribe_callback_set(client_.Get(),
                                         [](mosquitto*, void* self, int, int, const int*) {
                                             auto& l = *static_cast<MqttListener*>(self);
                                             std::lock_guard lock(l.mutex_);
                                             l.subscribed_ = true;
                                         });
        mosquitto_message_callback_set(
            client_.Get(), [](mosquitto*, void* self, const mosquitto_message* m) {
                auto& l = *static_cast<MqttListener*>(self);
                std::lock_guard lock(l.mutex_);
                // The payload is copied by its length, as it need not end in a zero byte.
                l.heard_.emplace_back(m->topic, std::string(static_cast<const char*>(m->payload),
                                                            static_cast<size_t>(m->payloadlen)));
            });
        client_.Start(*address);
    }
    const std::string& Error() const { return error_; }
    bool WaitSubscribed() {
        return WaitFor(
            [&] {
                std::lock_guard lock(mutex_);
                return subscribed_;
            },
            std::chrono::seconds(10));
    }
    std::vector<std::pair<std::string, std::string>> Heard() {
        std::lock_guard lock(mutex_);
        // A copy, so callers read it without holding the lock.
        return heard_;
    }
    bool WaitHeard(size_t count, std::chrono::milliseconds limit) {
        return WaitFor([&] { return Heard().size() >= count; }, limit);
    }

  private:
    network::MqttClient client_;
    std::string filter_;
    std::string error_;
    std::mutex mutex_;
    bool subscribed_ = false;
    std::vector<std::pair<std::string, std::string>> heard_;
};

}  // namespace orvane::testing

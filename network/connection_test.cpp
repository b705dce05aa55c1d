/*
 * Checks broker settings with one real connection attempt. It parses the URL, configures a
 * short-lived MqttClient, then connects and runs the network loop on this thread until the broker
 * answers, an error comes back, or the time runs out.
 */
#include "network/connection_test.h"

#include <mosquitto.h>

#include "network/mqtt_client.h"

namespace orvane::network {
namespace {

struct Outcome {
    bool answered = false;
    int code = 0;
};

}  // namespace

std::string TestConnection(const BrokerSettings& settings, std::chrono::milliseconds limit) {
    std::string error;
    const auto address = ParseBrokerUrl(settings.url, error);
    if (!address) {
        return error;
    }
    // Outcome is declared before client, so it outlives the client; the connect callback writes to
    // it through the userdata pointer.
    Outcome outcome;
    MqttClient client("orvane-test-" + settings.stationId, true, &outcome);
    if (error = client.Configure(settings, *address); !error.empty()) {
        return error;
    }
    mosquitto* const m = client.Get();
    mosquitto_connect_v5_callback_set(
        m, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
            auto& o = *static_cast<Outcome*>(self);
            o.answered = true;
            o.code = rc;
        });
    int rc = mosquitto_connect_async(m, address->host.c_str(), address->port, 10);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each pass waits up to 100 ms for one packet, so the limit is kept to within about that step.
    while (rc == MOSQ_ERR_SUCCESS && !outcome.answered &&
           std::chrono::steady_clock::now() < deadline) {
        rc = mosquitto_loop(m, 100, 1);
    }
    if (outcome.answered) {
        mosquitto_disconnect(m);
        return outcome.code == 0 ? ""
                                 : std::string("refused: ") + mosquitto_reason_string(outcome.code);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        return "cannot connect: " + MqttError(rc);
    }
    return "no answer from " + address->host + ":" + std::to_string(address->port);
}

}  // namespace orvane::network

#pragma once

#include <string>

#include "network/broker_settings.h"

struct mosquitto;

namespace orvane::network {

// One libmosquitto client (MQTT 5), destroyed with its network thread when it goes. The
// library is set up once for the process the first time a client is made.
class MqttClient {
  public:
    // `userdata` is handed to every callback the owner sets on Get().
    MqttClient(const std::string& clientId, bool cleanSession, void* userdata);
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;
    ~MqttClient();

    // User and password or client certificate, TLS with the CA (verification on unless the
    // settings turn it off). An empty text, or what is wrong.
    std::string Configure(const BrokerSettings& settings, const BrokerAddress& address);
    // Connects in the background: the network thread connects and reconnects (1 s to 30 s
    // apart) until the client goes. An empty text, or why the first attempt failed (the
    // thread still goes on trying).
    std::string Start(const BrokerAddress& address);

    // MQTT 3.1.1 instead of 5, for a session the broker keeps across connections by its
    // client ID alone (MQTT 5 would need an expiry for that).
    void UseMqtt311();

    mosquitto* Get() const { return client_; }

  private:
    mosquitto* client_ = nullptr;
    bool threadStarted_ = false;
};

// libmosquitto's text for one of its error numbers.
std::string MqttError(int code);

}  // namespace orvane::network

/*
 * Wraps one libmosquitto client handle. The constructor makes it for MQTT 5 with reconnect
 * back-off, Configure applies credentials and TLS, Start connects and runs the library's network
 * thread, and the destructor stops that thread before freeing the handle. A function-local static
 * sets the library up on first use and cleans it up at process exit.
 */
#include "network/mqtt_client.h"

#include <mosquitto.h>

namespace orvane::network {
namespace {

// Sets the library up for the process once, and cleans it up at exit.
struct Library {
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
};

void UseLibrary() {
    // A function-local static is set up once, even when first callers race, and destroyed at exit.
    static const Library library;
}

}  // namespace

std::string MqttError(int code) {
    return mosquitto_strerror(code);
}

MqttClient::MqttClient(const std::string& clientId, bool cleanSession, void* userdata) {
    UseLibrary();
    client_ = mosquitto_new(clientId.c_str(), cleanSession, userdata);
    // If mosquitto_new fails, the handle stays null and Configure reports it.
    if (client_ != nullptr) {
        mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        // Reconnects wait from 1 s, growing to at most 30 s.
        mosquitto_reconnect_delay_set(client_, 1, 30, true);
    }
}

MqttClient::~MqttClient() {
    if (client_ == nullptr) {
        return;
    }
    // The network thread must be stopped before the handle is destroyed; this is done only when
    // Start launched it.
    if (threadStarted_) {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
    }
    mosquitto_destroy(client_);
}

std::string MqttClient::Configure(const BrokerSettings& settings, const BrokerAddress& address) {
    if (client_ == nullptr) {
        return "cannot make an MQTT client";
    }
    if (!settings.user.empty()) {
        // An empty password is passed as null, so only the user name is sent.
        const int rc = mosquitto_username_pw_set(
            client_, settings.user.c_str(),
            settings.password.empty() ? nullptr : settings.password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) {
            return "user name refused: " + MqttError(rc);
        }
    }
    if (!settings.certFile.empty() && !address.tls) {
        return "a client certificate needs an mqtts:// broker";
    }
    // On plain MQTT the CA, certificate, key and verification settings go unused.
    if (!address.tls) {
        return "";
    }
    const char* caFile = settings.caFile.empty() ? nullptr : settings.caFile.c_str();
    // With no CA file, the system's certificate directory is searched instead.
    const char* caPath = caFile == nullptr ? "/etc/ssl/certs" : nullptr;
    const int rc = mosquitto_tls_set(
        client_, caFile, caPath, settings.certFile.empty() ? nullptr : settings.certFile.c_str(),
        settings.keyFile.empty() ? nullptr : settings.keyFile.c_str(), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        return "TLS set-up refused (CA file, certificate or key unreadable?): " + MqttError(rc);
    }
    if (!settings.verifyPeer) {
        mosquitto_tls_insecure_set(client_, true);
        // This turns off both host-name checking and certificate verification.
        mosquitto_tls_opts_set(client_, 0, nullptr, nullptr);
    }
    return "";
}

void MqttClient::UseMqtt311() {
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
}

std::string MqttClient::Start(const BrokerAddress& address) {
    const int rc = mosquitto_connect_async(client_, address.host.c_str(), address.port, 30);
    const int loop = mosquitto_loop_start(client_);
    // Recorded for the destructor. The thread is started even when the first connect failed, so
    // that it keeps retrying.
    threadStarted_ = loop == MOSQ_ERR_SUCCESS;
    if (!threadStarted_) {
        return "cannot start the MQTT thread: " + MqttError(loop);
    }
    return rc == MOSQ_ERR_SUCCESS ? "" : MqttError(rc);
}

}  // namespace orvane::network

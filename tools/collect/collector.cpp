/*
 * Receives stations' detection and status messages from an MQTT broker and stores each checked one
 * in batches. Run drives the mosquitto client by hand: it polls the socket, reads up to a batch of
 * messages through OnMessage, commits them with Commit, and only then writes, so a message's
 * acknowledgement leaves after it is stored. A refused or lost connection is tried again every
 * second until `stop` says to end, when the last batch is committed and the client disconnects.
 */
#include "tools/collect/collector.h"

#include <mosquitto.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

#include "network/mqtt_client.h"

namespace orvane {
namespace {

// The + stands for any one station name.
constexpr const char* kTopics[] = {"orvane/v1/+/detection", "orvane/v1/+/status"};

bool Readable(int socket) {
    pollfd fd{socket, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

}  // namespace

Collector::Collector(CollectorSettings settings, MessageStore& store,
                     std::function<void(const std::string&)> log)
    : settings_(std::move(settings)), store_(store), log_(std::move(log)) {}

// `self` is the Collector given to the client. Subscriptions are made on every connection, at QoS
// 1, under $share/GROUP/ so collectors of one group split the messages.
void Collector::OnConnect(mosquitto* client, void* self, int rc) {
    auto& c = *static_cast<Collector*>(self);
    if (rc != 0) {
        c.log_("broker refused the connection: " + std::string(mosquitto_connack_string(rc)));
        return;
    }
    c.log_("connected to " + c.settings_.broker.url);
    for (const char* topic : kTopics) {
        const std::string shared = "$share/" + c.settings_.group + "/" + topic;
        mosquitto_subscribe(client, nullptr, shared.c_str(), 1);
    }
}

void Collector::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& c = *static_cast<Collector*>(self);
    ++c.counts_.received;
    std::string reason;
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   static_cast<std::size_t>(message->payloadlen));
    auto checked = CheckMessage(message->topic, payload, c.settings_.maxBytes, reason);
    if (!checked) {
        ++c.counts_.rejected;
        // Counted by the reason's text before its first colon, so reasons differing only in detail
        // share one count.
        ++c.counts_.reasons[reason.substr(0, reason.find(':'))];
        c.log_("rejected a message on " + std::string(message->topic) + ": " + reason + " (" +
               std::to_string(c.counts_.rejected) + " rejected so far)");
        return;
    }
    c.batch_.push_back(std::move(*checked));
}

// On a failed Store the batch is kept and false returned. Messages the store did not add are
// counted as duplicates: 10 sent, 7 added, 3 duplicates.
bool Collector::Commit() {
    if (batch_.empty()) {
        return true;
    }
    const long added = store_.Store(batch_);
    if (added < 0) {
        return false;
    }
    counts_.stored += added;
    counts_.duplicates += static_cast<long>(batch_.size()) - added;
    batch_.clear();
    return true;
}

std::string Collector::Run(const std::function<bool()>& stop) {
    std::string error;
    const auto address = network::ParseBrokerUrl(settings_.broker.url, error);
    if (!address) {
        return error;
    }
    // The session (subscriptions and what is queued for it) outlives the connection.
    network::MqttClient client(settings_.clientId, false, this);
    client.UseMqtt311();
    if (error = client.Configure(settings_.broker, *address); !error.empty()) {
        return error;
    }
    mosquitto* const m = client.Get();
    // The library then writes only in mosquitto_loop_write: the acknowledgements of a batch
    // wait for its commit.
    mosquitto_threaded_set(m, true);
    mosquitto_connect_callback_set(m, &Collector::OnConnect);
    mosquitto_message_callback_set(m, &Collector::OnMessage);

    bool connected = false;
    bool reportedAway = false;
    auto nextAttempt = std::chrono::steady_clock::now();
    while (!stop()) {
        if (!connected) {
            // Waits in 100 ms steps so a stop is noticed while the broker is away; the failure is
            // logged once per outage.
            if (std::chrono::steady_clock::now() < nextAttempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            const int rc = mosquitto_connect(m, address->host.c_str(), address->port, 30);
            if (rc != MOSQ_ERR_SUCCESS) {
                if (!reportedAway) {
                    log_("broker " + settings_.broker.url +
                         " unreachable: " + network::MqttError(rc) + "; trying again every second");
                    reportedAway = true;
                }
                nextAttempt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                continue;
            }
            connected = true;
            reportedAway = false;
        }
        const int socket = mosquitto_socket(m);
        // Asks to write only when the library has something queued; the 200 ms timeout lets `stop`
        // be checked.
        pollfd fd{socket, static_cast<short>(POLLIN | (mosquitto_want_write(m) ? POLLOUT : 0)), 0};
        ::poll(&fd, 1, 200);
        int rc = MOSQ_ERR_SUCCESS;
        if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // Reads what has come, up to a batch, before storing it in one go.
            do {
                rc = mosquitto_loop_read(m, 1);
            } while (rc == MOSQ_ERR_SUCCESS && batch_.size() < settings_.batch && Readable(socket));
        }
        // Storing comes before the write below, which sends the acknowledgements; if the store
        // fails, Run ends with its error.
        if (!Commit()) {
            return "cannot store: " + store_.Error();
        }
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(m)) {
            rc = mosquitto_loop_write(m, 1);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop_misc(m);
        }
        // Any failure drops the connection and schedules a new attempt one second later.
        if (rc != MOSQ_ERR_SUCCESS) {
            log_("lost the broker: " + network::MqttError(rc));
            mosquitto_disconnect(m);
            connected = false;
            nextAttempt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
    }
    // Acknowledgements are flushed only if the last batch was stored; the write after
    // disconnecting sends the disconnect packet.
    if (connected) {
        if (Commit()) {
            mosquitto_loop_write(m, 1);
        }
        mosquitto_disconnect(m);
        mosquitto_loop_write(m, 1);
    }
    return "";
}

}  // namespace orvane

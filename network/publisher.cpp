/*
 * Moves a station's messages from the outbox to an MQTT broker through libmosquitto and reports
 * events as text notices. Start validates the settings, opens the outbox and the client, and then
 * launches NetworkLoop, which connects, retries and pumps the client. Publish stores a message and
 * tries to send it. The callbacks, run on the network thread, track which outbox ids are in flight
 * and delete each one from the outbox only when its acknowledgement arrives. All shared state, the
 * outbox included, is touched only while mutex_ is held. stopping_ is the one exception: it is
 * atomic, so it can be read without the lock.
 */
#include "network/publisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <utility>

namespace orvane::network {

Publisher::Publisher(BrokerSettings settings) : settings_(std::move(settings)) {}

Publisher::~Publisher() {
    // The network thread stops before the outbox it writes to goes.
    stopping_ = true;
    if (network_.joinable()) {
        network_.join();
    }
}

void Publisher::NetworkLoop(BrokerAddress address) {
    mosquitto* const m = client_->Get();
    bool connected = false;
    int delay = 1;
    auto pause = [&](int seconds) {
        // Sleeping in 100 ms slices lets a stop request cut a pause short.
        for (int i = 0; i < 10 * seconds && !stopping_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    while (!stopping_) {
        if (!connected) {
            // 30 is the keep-alive in seconds. A successful call only means the request went out;
            // connected_ is set later by OnConnect, once the broker accepts the connection.
            const int rc = mosquitto_connect(m, address.host.c_str(), address.port, 30);
            if (rc != MOSQ_ERR_SUCCESS) {
                {
                    std::lock_guard lock(mutex_);
                    // Only the first failure in a run of failures is noted, so retries do not
                    // flood the notices.
                    if (!away_) {
                        NoteLocked("Network: broker " + settings_.url + " unreachable (" +
                                   MqttError(rc) + "); messages are kept until it answers");
                        away_ = true;
                    }
                }
                pause(delay);
                // Retries back off to 1, 2, 4, 5, 5, … seconds.
                delay = std::min(delay * 2, 5);
                continue;
            }
            connected = true;
            delay = 1;
        }
        {
            std::lock_guard lock(mutex_);
            // Polled on every pass because the settling time ends without any event that would
            // trigger a send.
            SendMoreLocked();  // once the settling time is over
        }
        // Waits at most 100 ms for traffic, so stopping_ and the settle deadline are rechecked at
        // least that often.
        if (mosquitto_loop(m, 100, 1) != MOSQ_ERR_SUCCESS) {
            connected = false;
            // Resets connected_ and the in-flight map as the disconnect callback does, so the next
            // send starts over from the oldest stored message.
            OnDisconnect(m, this, MOSQ_ERR_CONN_LOST, nullptr);
            pause(1);
        }
    }
    if (connected) {
        mosquitto_disconnect(m);
        // One more pass of the loop gives the client a chance to send the DISCONNECT packet before
        // the thread ends.
        mosquitto_loop(m, 100, 1);
    }
}

std::string Publisher::Start() {
    std::string error;
    const auto address = ParseBrokerUrl(settings_.url, error);
    if (!address) {
        return error;
    }
    if (!IsValidStationId(settings_.stationId)) {
        return "the station ID '" + settings_.stationId +
               "' cannot name a topic: 1 to 19 characters, none of '/', '+', '#'";
    }
    prefix_ = "orvane/v1/" + settings_.stationId + "/";
    const std::string path = settings_.outboxPath.empty() ? DefaultOutboxPath(settings_.stationId)
                                                          : settings_.outboxPath;
    outbox_ = std::make_unique<Outbox>(
        path, settings_.outboxCapacity > 0 ? settings_.outboxCapacity : kWeekOfMessages);
    if (!outbox_->IsOpen()) {
        return outbox_->Error();
    }
    // The session is not kept: what is unacknowledged lives in the outbox, not in the broker.
    client_ = std::make_unique<MqttClient>("orvane-" + settings_.stationId, true, this);
    if (error = client_->Configure(settings_, *address); !error.empty()) {
        return error;
    }
    mosquitto_connect_v5_callback_set(client_->Get(), &Publisher::OnConnect);
    mosquitto_disconnect_v5_callback_set(client_->Get(), &Publisher::OnDisconnect);
    mosquitto_publish_v5_callback_set(client_->Get(), &Publisher::OnPublish);
    // Messages left over from an earlier run are only announced here; they go out once the
    // connection settles.
    const long waiting = outbox_->Count();
    if (waiting > 0) {
        std::lock_guard lock(mutex_);
        NoteLocked("Network: " + std::to_string(waiting) + " messages waiting from before");
    }
    // Publish() hands messages to the client from another thread than the network's.
    mosquitto_threaded_set(client_->Get(), true);
    // The callbacks and mosquitto_threaded_set are set up before the thread starts, so the network
    // thread never sees a half-configured client.
    network_ = std::thread(&Publisher::NetworkLoop, this, *address);
    return "";
}

bool Publisher::Publish(const std::string& kind, const std::string& payload) {
    // The lock spans storing and sending because the callbacks use the same outbox and in-flight
    // map from the network thread.
    std::lock_guard lock(mutex_);
    const long dropped = outbox_->Add(prefix_ + kind, payload);
    if (dropped < 0) {
        NoteLocked("Warning: network outbox: cannot store a message: " + outbox_->Error());
        return false;
    }
    if (dropped > 0) {
        NoteLocked("Warning: network outbox full: the oldest " + std::to_string(dropped) +
                   " message(s) dropped");
    }
    SendMoreLocked();
    return true;
}

void Publisher::SendMoreLocked() {
    if (!connected_ || std::chrono::steady_clock::now() < sendAfter_) {
        return;
    }
    // For example, with 60 messages in flight, at most 4 more are fetched, starting after
    // lastSent_.
    const int room = kWindow - static_cast<int>(inFlight_.size());
    if (room <= 0) {
        return;
    }
    for (const Outbox::Message& m : outbox_->Next(lastSent_, room)) {
        int mid = 0;
        // QoS 1 and not retained; the broker's acknowledgement then reaches OnPublish under the
        // same mid.
        const int rc = mosquitto_publish_v5(client_->Get(), &mid, m.topic.c_str(),
                                            static_cast<int>(m.payload.size()), m.payload.data(), 1,
                                            false, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return;  // the connection went; sending starts over when it is back
        }
        inFlight_[mid] = m.id;
        lastSent_ = m.id;
    }
}

void Publisher::NoteLocked(std::string text) {
    notices_.push_back(std::move(text));
}

void Publisher::OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
    auto& p = *static_cast<Publisher*>(self);
    std::lock_guard lock(p.mutex_);
    if (rc != 0) {
        if (!p.away_) {
            p.NoteLocked("Network: broker " + p.settings_.url +
                         " refused the connection: " + mosquitto_reason_string(rc));
            p.away_ = true;
        }
        return;
    }
    p.connected_ = true;
    // Acknowledgements for ids sent on the old connection can no longer arrive, so the map starts
    // empty.
    p.inFlight_.clear();
    p.lastSent_ = 0;  // whatever was in flight when the link broke goes again, in order
    p.sendAfter_ = std::chrono::steady_clock::now() + kSettle;
    // If messages are waiting, the recovery notice is left to OnPublish, which reports it once the
    // backlog is delivered.
    if (p.away_ && p.outbox_->Count() == 0) {
        p.NoteLocked("Network: broker " + p.settings_.url + " reachable again; nothing waiting");
        p.away_ = false;
    }
    p.SendMoreLocked();
}

void Publisher::OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
    auto& p = *static_cast<Publisher*>(self);
    std::lock_guard lock(p.mutex_);
    p.connected_ = false;
    p.inFlight_.clear();
    // A reason code of 0 is a disconnect that was asked for and is not reported.
    if (rc != 0 && !p.away_) {
        p.NoteLocked("Network: broker " + p.settings_.url + " unreachable (" +
                     mosquitto_strerror(rc) + "); messages are kept until it answers");
        p.away_ = true;
    }
}

void Publisher::OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
    auto& p = *static_cast<Publisher*>(self);
    std::lock_guard lock(p.mutex_);
    const auto sent = p.inFlight_.find(mid);
    if (sent == p.inFlight_.end()) {
        return;  // from before a reconnection: it is sent again anyway
    }
    if (reason == MQTT_RC_NO_MATCHING_SUBSCRIBERS) {
        // Taken by the broker but by no collector: kept, and sent again from here on later.
        if (!p.noSubscriberNoted_) {
            p.NoteLocked("Network: no collector subscribes at broker " + p.settings_.url +
                         "; messages are kept until one does");
            p.noSubscriberNoted_ = true;
        }
        // Rewinds the send position so this message goes out again. For example, lastSent_ 40 with
        // outbox id 35 becomes 34, and the next Next starts at 35.
        p.lastSent_ = std::min(p.lastSent_, sent->second - 1);
        p.inFlight_.erase(sent);
        p.sendAfter_ = std::chrono::steady_clock::now() + kSettle;
        return;
    }
    p.noSubscriberNoted_ = false;
    // Reason codes of 0x80 and above are MQTT 5 failures. Such a message is still removed from the
    // outbox below.
    if (reason >= 0x80) {
        // Sending it again would be refused again and hold up all that follows.
        p.NoteLocked("Warning: the broker refused a message on " + p.prefix_ +
                     "...: " + mosquitto_reason_string(reason));
    }
    p.outbox_->Remove(sent->second);
    p.inFlight_.erase(sent);
    p.SendMoreLocked();
    if (p.inFlight_.empty() && p.outbox_->Count() == 0) {
        if (p.away_) {
            p.NoteLocked("Network: backlog delivered to broker " + p.settings_.url);
            p.away_ = false;
        }
        // Wakes WaitDelivered, whose own predicate rechecks the outbox count.
        p.drained_.notify_all();
    }
}

std::vector<std::string> Publisher::TakeNotices() {
    std::lock_guard lock(mutex_);
    // Hands the collected notices over and leaves an empty list, in one step under the lock.
    return std::exchange(notices_, {});
}

bool Publisher::Connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

long Publisher::Backlog() const {
    std::lock_guard lock(mutex_);
    return outbox_ ? outbox_->Count() : 0;
}

bool Publisher::WaitDelivered(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // False at once when Start did not get as far as creating the outbox. When the outbox is
    // already empty, the predicate returns true without waiting.
    return outbox_ && drained_.wait_for(lock, limit, [this] { return outbox_->Count() == 0; });
}

}  // namespace orvane::network

// The collector's sustained insert rate and the broker-to-database latency, on the real parts:
// a private Mosquitto with the repository's TLS configuration and a private PostgreSQL, as the
// tests start them, and a SQLite file. For each database:
//   store:    batches of 1000 checked messages stored straight into the database (the insert
//             rate alone, on the collector's one thread);
//   flood:    a station floods the broker with QoS 1 messages while the collector (one thread,
//             here in the same process) takes and stores them: messages per second end to
//             end, and the collector thread's CPU time per message;
//   paced:    1000 messages a second, well under the limit: how long a message takes from
//             being published to being committed in the database (median, 99th percentile).
// Usage: orvane_collect_bench [MESSAGES]   (default 200000)
#include <mosquitto.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "network/mqtt_client.h"
#include "network/station_messages.h"
#include "tests/support/network_lab.h"
#include "tools/collect/collector.h"
#include "tools/collect/message_check.h"
#include "tools/collect/message_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvane;

// Returns the CPU time used so far by the calling thread alone, in seconds. The difference between
// two calls on the same thread is the work that thread did; the broker and the other threads of
// the process are not counted.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A station's detections with distinct keys: `count` of them starting at `first`.
std::vector<std::string> Messages(int first, int count) {
    std::vector<std::string> messages;
    messages.reserve(static_cast<size_t>(count));
    // Each index gives its own detection time, 60000 + i * 0.25 s: index 4 gives 60001.0. Calls
    // with ranges that do not overlap therefore give messages that differ from one another.
    for (int i = first; i < first + count; ++i) {
        DetectionLine d;
        d.detectTime = 60000.0 + i * 0.25;
        d.sweepStart = d.detectTime - 50000;
        d.level = 0.01f;
        d.levelDb = 43.75;
        d.matched = true;
        d.period = 300;
        d.chirptime = 78004.2;
        d.sounder = "Inskip UK";
        d.text = BufferUpdate::FormatLine(d);
        messages.push_back(network::DetectionMessage(d, "BENCH", "2026-12-13", 5000));
    }
    return messages;
}

// The store the collector writes to, noting when each message was committed.
class TimedStore : public MessageStore {
  public:
    // Forwards every call to `inner` and adds, for each stored message, the moment its batch came
    // back from the inner store.
    explicit TimedStore(MessageStore& inner) : inner_(inner) {}
    long Store(const std::vector<CollectedMessage>& batch) override {
        const long added = inner_.Store(batch);
        // The time is read after the inner Store returns, so a message's latency includes the
        // insert and commit of its whole batch.
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        for (const CollectedMessage& m : batch) {
            // emplace leaves an existing key alone, so a message stored twice keeps its first
            // commit time.
            committed_.emplace(m.key, now);
        }
        // Counts the messages handed in, not the `added` the inner store reports. The benchmark
        // waits on this count.
        stored_ += static_cast<long>(batch.size());
        return added;
    }
    Rows Select(const std::string& sql) override { return inner_.Select(sql); }
    const std::string& Error() const override { return inner_.Error(); }
    // The collector thread writes under the same mutex while the benchmark thread polls here, so
    // every read takes the lock.
    long Stored() {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    Clock::time_point CommittedAt(const std::string& key) {
        std::lock_guard lock(mutex_);
        // at() throws if the key was never stored.
        return committed_.at(key);
    }

  private:
    MessageStore& inner_;
    std::mutex mutex_;
    std::unordered_map<std::string, Clock::time_point> committed_;
    long stored_ = 0;
};

// Takes the text between `"key":"` (7 characters) and the next quote: `{"key":"ab12",...}` gives
// "ab12". The message must contain that field.
std::string KeyOf(const std::string& message) {
    const size_t at = message.find("\"key\":\"") + 7;
    return message.substr(at, message.find('"', at) - at);
}

void StoreAlone(const std::string& name, const std::string& target, int count) {
    std::string error;
    auto store = OpenStore(target, error);
    if (!store) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        std::exit(1);
    }
    std::vector<CollectedMessage> checked;
    for (const std::string& m : Messages(0, count)) {
        std::string reason;
        // Every message is checked before the clock starts, so only Store is timed below.
        checked.push_back(*CheckMessage("orvane/v1/BENCH/detection", m, 16384, reason));
    }
    const double cpu = ThreadCpuSeconds();
    const auto start = Clock::now();
    // Slices of 1000 messages. With count 2500 the batches are 1000, 1000 and 500, the last one
    // cut by the min.
    for (size_t i = 0; i < checked.size(); i += 1000) {
        std::vector<CollectedMessage> batch(
            checked.begin() + static_cast<long>(i),
            checked.begin() + static_cast<long>(std::min(i + 1000, checked.size())));
        // A negative count from Store ends the whole benchmark.
        if (store->Store(batch) < 0) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), store->Error().c_str());
            std::exit(1);
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Two rates: messages per wall second, and messages per second of this thread's CPU time.
    std::printf(
        "%-10s store   %8d messages  %9.0f /s wall  %9.0f /s per CPU-second of the "
        "collector\n",
        name.c_str(), count, count / wall, count / (ThreadCpuSeconds() - cpu));
}

// Publishes `messages` as station BENCH, `perSecond` at most (0: as fast as the broker takes
// them); the time each was handed to the client.
std::vector<Clock::time_point> Publish(const orvane::testing::TestBroker& broker,
                                       const std::vector<std::string>& messages, double perSecond) {
    network::BrokerSettings s;
    s.url = broker.Url();
    s.user = "BENCH";
    s.password = "pw";
    s.caFile = broker.CaFile();
    std::string error;
    const auto address = network::ParseBrokerUrl(s.url, error);
    std::atomic<long> acked{0};
    // The publish callback below treats the client's user pointer as this counter. It adds one for
    // each QoS 1 publish that completes.
    network::MqttClient client("bench-station", true, &acked);
    client.UseMqtt311();
    client.Configure(s, *address);
    // Lets up to 1000 QoS 1 messages be unacknowledged at once, so the broker's round trip does
    // not cap the flood rate.
    mosquitto_max_inflight_messages_set(client.Get(), 1000);
    mosquitto_publish_callback_set(client.Get(), [](mosquitto*, void* self, int) {
        static_cast<std::atomic<long>*>(self)->fetch_add(1);
    });
    client.Start(*address);
    std::vector<Clock::time_point> sent;
    sent.reserve(messages.size());
    const auto start = Clock::now();
    // The paced schedule is absolute: message i waits until start + i / perSecond, 250 ms after
    // start for i = 250 at 1000 a second. A late message therefore does not delay the ones after
    // it.
    for (size_t i = 0; i < messages.size(); ++i) {
        if (perSecond > 0) {
            std::this_thread::sleep_until(start +
                                          std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(i / perSecond)));
        } else {
            // Keeps the client's queue short, as a station's window does.
            while (static_cast<long>(i) - acked.load() > 5000) {
                // Flood mode: waits while more than 5000 published messages are still
                // unacknowledged.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        // The send time is taken before the publish call, so the latency includes the time spent
        // in the client's queue.
        sent.push_back(Clock::now());
        mosquitto_publish(client.Get(), nullptr, "orvane/v1/BENCH/detection",
                          static_cast<int>(messages[i].size()), messages[i].data(), 1, false);
    }
    // Returns only once the broker has acknowledged every message. That says nothing about their
    // being stored.
    while (acked.load() < static_cast<long>(messages.size())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return sent;
}

void ThroughBroker(const std::string& name, const std::string& target,
                   const orvane::testing::TestBroker& broker, int count) {
    std::string error;
    auto inner = OpenStore(target, error);
    if (!inner) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        std::exit(1);
    }
    // The collector writes through TimedStore, so commit times and the stored count are seen from
    // this thread.
    TimedStore store(*inner);
    CollectorSettings settings;
    settings.broker.url = broker.Url();
    settings.broker.user = "collector";
    settings.broker.password = "pw";
    settings.broker.caFile = broker.CaFile();
    settings.group = name;
    // A client id of its own for each database, so the runs for the two databases do not share a
    // session.
    settings.clientId = "bench-" + name;
    std::atomic<bool> stop{false};
    std::atomic<double> collectorCpu{0};
    std::atomic<bool> connected{false};
    std::thread collector([&] {
        Collector c(settings, store, [&](const std::string& line) {
            if (line.starts_with("connected")) {
                connected = true;
            }
        });
        // Run loops until the predicate sees `stop`. It returns an empty string on a normal end,
        // otherwise the reason, which is printed.
        const std::string end = c.Run([&] { return stop.load(); });
        // Read on the collector thread once Run has ended, so the figure covers the thread's whole
        // life: both the flood and the paced run.
        collectorCpu = ThreadCpuSeconds();
        if (!end.empty()) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), end.c_str());
        }
    });
    // Waits for a log line starting "connected". The half-second sleep then allows for the
    // subscription before anything is published.
    orvane::testing::WaitFor([&] { return connected.load(); }, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // subscribed

    auto run = [&](const char* what, int first, int n, double perSecond) {
        const std::vector<std::string> messages = Messages(first, n);
        // The count before this run, so each run waits only for its own n messages.
        const long before = store.Stored();
        const auto start = Clock::now();
        const auto sent = Publish(broker, messages, perSecond);
        orvane::testing::WaitFor([&] { return store.Stored() >= before + n; },
                                 std::chrono::seconds(600));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> latency;
        // One latency per message, from send to commit. CommittedAt throws if the wait above timed
        // out with messages still missing.
        for (size_t i = 0; i < messages.size(); ++i) {
            latency.push_back(std::chrono::duration<double, std::milli>(
                                  store.CommittedAt(KeyOf(messages[i])) - sent[i])
                                  .count());
        }
        // Sorted, so index size/2 is the median and size*99/100 the 99th percentile: 10000 and
        // 19800 for 20000 messages.
        std::sort(latency.begin(), latency.end());
        std::printf(
            "%-10s %-7s %8d messages  %9.0f /s wall  latency median %.1f ms, 99%% %.1f "
            "ms\n",
            name.c_str(), what, n, n / wall, latency[latency.size() / 2],
            latency[latency.size() * 99 / 100]);
    };
    // The flood starts at index 1000000 and the paced run at 2000000, so their messages differ
    // from each other and from the store runs at 0.
    run("flood", 1000000, count, 0);
    // The paced run is capped at 20000 messages, 20 seconds at 1000 a second.
    run("paced", 2000000, std::min(count, 20000), 1000);
    stop = true;
    collector.join();
    // The CPU total is shared over both runs' messages: count + min(count, 20000).
    std::printf(
        "%-10s collector thread CPU: %.1f s for %d messages, %.0f messages per "
        "CPU-second\n",
        name.c_str(), collectorCpu.load(), count + std::min(count, 20000),
        (count + std::min(count, 20000)) / collectorCpu.load());
}

}  // namespace

int main(int argc, char** argv) {
    // Takes the message count from the first argument, 200000 without one.
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    orvane::testing::TestBroker broker(ORVANE_NETWORK_DATA);
    orvane::testing::TestPostgres postgres;
    // The broker and PostgreSQL must both start, with the station and the collector users added
    // before the broker starts.
    if (!broker.Error().empty() || !postgres.Error().empty() || !broker.AddUser("BENCH", "pw") ||
        !broker.AddUser("collector", "pw") || !broker.Start()) {
        std::fprintf(stderr, "cannot start the servers: %s%s\n", broker.Error().c_str(),
                     postgres.Error().c_str());
        return 1;
    }
    orvane::testing::LabDir dir;
    // Each run gets a fresh SQLite file or PostgreSQL database, so no run sees another's rows.
    StoreAlone("sqlite", dir.File("store.sqlite"), count);
    StoreAlone("postgres", postgres.NewDatabase("store"), count);
    ThroughBroker("sqlite", dir.File("collect.sqlite"), broker, count);
    ThroughBroker("postgres", postgres.NewDatabase("collect"), broker, count);
    return 0;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/network_lab.h"
#include "tests/support/run_program.h"
#include "tests/support/schema_validator.h"
#include "tests/support/temp_dir.h"
#include "tools/collect/message_store.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using orvane::testing::RunProgram;
using orvane::testing::SpawnedProgram;
using orvane::testing::TempDir;
using orvane::testing::WaitFor;

constexpr const char* kDate = "2026-12-13";
constexpr const char* kPace = "60";  // a minute of recording a second

// Half an hour or more of a band with six sounders, starting at `start`.
std::string Scenario(const std::string& start, int seconds, int seed) {
    return "start " + start + "\nduration " + std::to_string(seconds) +
           "\nrx-frequency 5000\ntiming pps 0.7\nnoise 0.02\nseed " + std::to_string(seed) +
           "\nsounder 300 78 amplitude=0.3 delay=4.2\n"
           "sounder 300 235 amplitude=0.1 delay=11.6\n"
           "sounder 300 240 amplitude=0.08 delay=11.7\n"
           "sounder 300 245 amplitude=0.12 delay=11.5\n"
           "sounder 300 285 amplitude=0.05 delay=27.3\n"
           "sounder 900 325 amplitude=0.15 delay=9.5\n";
}

// The detector times (as the messages write them) of a JSON Lines file of orvane-analyze.
std::multiset<std::string> DetectTimes(const std::string& jsonLines) {
    std::multiset<std::string> times;
    std::istringstream lines(jsonLines);
    for (std::string line; std::getline(lines, line);) {
        times.insert(nlohmann::json::parse(line)["detect_ms"].dump());
    }
    return times;
}

// The network end to end, on the real broker and databases, through every fault a network
// meets: two stations replay recordings at 60 times real time into a TLS Mosquitto with
// the ACL, one collector stores into SQLite and another into PostgreSQL. The broker is
// stopped for 30 s and started again, one station is killed while the broker is away and
// started again on the rest of its recording, and each collector is killed and started again.
// Afterwards every detection of both stations is in both databases exactly once.
TEST(NetworkEndToEnd, EveryDetectionReachesBothDatabasesOnceThroughEveryFault) {
    orvane::testing::TestBroker broker(ORVANE_NETWORK_DATA);
    ASSERT_EQ(broker.Error(), "");
    for (const char* user : {"STA", "STB", "collector"}) {
        ASSERT_TRUE(broker.AddUser(user, std::string("pw-") + user)) << broker.Error();
    }
    orvane::testing::TestPostgres postgres;
    ASSERT_EQ(postgres.Error(), "");
    const std::string postgresUrl = postgres.NewDatabase("network");
    ASSERT_EQ(postgres.Error(), "");
    ASSERT_TRUE(broker.Start()) << broker.Error();

    TempDir work;
    struct Recording {
        std::string wav;
        std::string start;
    };
    const std::map<std::string, Recording> recordings = {{"A1", {work.File("a1.wav"), "11:00:00"}},
                                                         {"A2", {work.File("a2.wav"), "11:30:00"}},
                                                         {"B", {work.File("b.wav"), "11:00:00"}}};
    const std::map<std::string, int> seconds = {{"A1", 1800}, {"A2", 1800}, {"B", 5400}};
    // What each recording gives without any network: the reference.
    std::map<std::string, std::multiset<std::string>> expected;
    std::string referenceLogB;
    for (const auto& [name, r] : recordings) {
        TempDir dir;
        const auto synth = RunProgram(
            dir,
            {ORVANE_SYNTH_PATH,
             dir.Write("s.txt", Scenario(r.start, seconds.at(name), name == "B" ? 2 : 1)), r.wav});
        ASSERT_EQ(synth.status, 0) << synth.err;
        const auto run =
            RunProgram(dir, {ORVANE_ANALYZE_PATH, r.wav, "--start", r.start, "--freq", "5000",
                             "--sounders", ORVANE_SOUNDERS_PATH, "--json", dir.File("d.jsonl")});
        ASSERT_EQ(run.status, 0) << run.err;
        expected[name] = DetectTimes(orvane::testing::ReadText(dir.File("d.jsonl")));
        ASSERT_GT(expected[name].size(), 20u) << name;
        if (name == "B") {
            referenceLogB = run.out;
        }
    }

    std::deque<TempDir> outputs;  // each program's output files
    auto station = [&](const std::string& id, const std::string& recording) {
        const Recording& r = recordings.at(recording);
        outputs.emplace_back();
        return std::make_unique<SpawnedProgram>(
            outputs.back(),
            std::vector<std::string>{ORVANE_ANALYZE_PATH,
                                     r.wav,
                                     "--start",
                                     r.start,
                                     "--freq",
                                     "5000",
                                     "--sounders",
                                     ORVANE_SOUNDERS_PATH,
                                     "--pace",
                                     kPace,
                                     "--broker",
                                     broker.Url(),
                                     "--station",
                                     id,
                                     "--user",
                                     id,
                                     "--password-file",
                                     broker.PasswordFile(id, "pw-" + id),
                                     "--ca-file",
                                     broker.CaFile(),
                                     "--outbox",
                                     work.File("outbox-" + id + ".sqlite"),
                                     "--date",
                                     kDate,
                                     "--publish-wait",
                                     "600"},
            std::vector<std::string>{}, work.File(""));
    };
    auto collector = [&](const std::string& group, const std::string& database) {
        outputs.emplace_back();
        return std::make_unique<SpawnedProgram>(
            outputs.back(),
            std::vector<std::string>{ORVANE_COLLECT_PATH, "--broker", broker.Url(), "--ca-file",
                                     broker.CaFile(), "--user", "collector", "--password-file",
                                     broker.PasswordFile("collector", "pw-collector"), "--group",
                                     group, "--client-id", "collect-" + group, "--db", database},
            std::vector<std::string>{}, work.File(""));
    };
    auto connected = [](SpawnedProgram& p) {
        return WaitFor([&] { return p.Err().find("connected") != std::string::npos; }, 20s);
    };

    const std::string sqlitePath = work.File("network.sqlite");
    auto toSqlite = collector("sqlite", sqlitePath);
    auto toPostgres = collector("postgres", postgresUrl);
    ASSERT_TRUE(connected(*toSqlite)) << toSqlite->Err();
    ASSERT_TRUE(connected(*toPostgres)) << toPostgres->Err();
    auto a = station("STA", "A1");
    auto b = station("STB", "B");
    const auto start = std::chrono::steady_clock::now();
    auto at = [&](int second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
    };

    at(8);
    toSqlite->Signal(SIGKILL);
    toSqlite->Wait(5s);
    at(13);
    toSqlite = collector("sqlite", sqlitePath);

    at(20);
    broker.Stop();
    const auto stopped = std::chrono::steady_clock::now();
    // Station A's first half ends at about 30 s and it waits for the broker: killed with its
    // outbox full, it starts again on the second half while the broker is still away. (A
    // slower build takes longer; the steps wait for each other, not for the clock.)
    ASSERT_TRUE(WaitFor(
        [&] { return a->Err().find("the recording is done; waiting") != std::string::npos; }, 300s))
        << a->Err();
    a->Signal(SIGKILL);
    a->Wait(5s);
    a = station("STA", "A2");
    std::this_thread::sleep_until(std::max(stopped + 30s, std::chrono::steady_clock::now() + 3s));
    ASSERT_TRUE(broker.Start()) << broker.Error();

    std::this_thread::sleep_for(10s);
    toPostgres->Signal(SIGKILL);
    toPostgres->Wait(5s);
    std::this_thread::sleep_for(5s);
    toPostgres = collector("postgres", postgresUrl);

    EXPECT_EQ(a->Wait(600s), 0) << a->Err();
    EXPECT_EQ(b->Wait(600s), 0) << b->Err();
    const std::string errA = a->Err();
    const std::string errB = b->Err();
    EXPECT_NE(errA.find("messages waiting from before"), std::string::npos) << errA;
    EXPECT_NE(errB.find("unreachable"), std::string::npos) << errB;
    EXPECT_NE(errB.find("backlog delivered"), std::string::npos) << errB;
    // Publishing leaves the detect log as it was.
    EXPECT_EQ(b->Out(), referenceLogB);

    const size_t total = expected["A1"].size() + expected["A2"].size() + expected["B"].size();
    std::string error;
    auto sqliteStore = OpenStore(sqlitePath, error);
    ASSERT_TRUE(sqliteStore) << error;
    auto postgresStore = OpenStore(postgresUrl, error);
    ASSERT_TRUE(postgresStore) << error;
    for (MessageStore* store : {sqliteStore.get(), postgresStore.get()}) {
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto rows = store->Select("SELECT count(*) FROM detections");
                return !rows.empty() && rows[0][0] == std::to_string(total);
            },
            30s))
            << store->Select("SELECT count(*) FROM detections")[0][0] << " of " << total;
    }
    toSqlite->Signal(SIGTERM);
    toPostgres->Signal(SIGTERM);
    EXPECT_EQ(toSqlite->Wait(10s), 0) << toSqlite->Err();
    EXPECT_EQ(toPostgres->Wait(10s), 0) << toPostgres->Err();

    std::multiset<std::string> expectedA = expected["A1"];
    expectedA.insert(expected["A2"].begin(), expected["A2"].end());
    for (MessageStore* store : {sqliteStore.get(), postgresStore.get()}) {
        for (const auto& [id, times] :
             {std::pair{std::string("STA"), expectedA}, {std::string("STB"), expected["B"]}}) {
            std::multiset<std::string> stored;
            for (const auto& row :
                 store->Select("SELECT message FROM detections WHERE station = '" + id + "'")) {
                stored.insert(nlohmann::json::parse(row[0])["detect_ms"].dump());
            }
            EXPECT_EQ(stored, times) << id;
        }
        // A status a minute of each recording.
        EXPECT_EQ(store->Select("SELECT station, count(*) FROM status GROUP BY station ORDER BY "
                                "station"),
                  (MessageStore::Rows{{"STA", "60"}, {"STB", "90"}}));
    }

    // Every message the stations sent passes a JSON Schema validator with the schema file.
    std::vector<std::string> messages;
    for (const auto& row : sqliteStore->Select(
             "SELECT message FROM detections UNION ALL SELECT message FROM status")) {
        messages.push_back(row[0]);
    }
    const auto verdicts = orvane::testing::ValidateWithJsonSchema(ORVANE_SCHEMA_PATH, messages,
                                                                  work.File("all.jsonl"), error);
    ASSERT_EQ(verdicts.size(), messages.size()) << error;
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(verdicts[i], "") << messages[i];
    }
}

}  // namespace
}  // namespace orvane

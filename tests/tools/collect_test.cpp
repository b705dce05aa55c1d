/*
 * Tests the collect tool at four levels: `CheckMessage` against a real JSON Schema validator, the
 * message store on SQLite and PostgreSQL with its hourly report, a spawned collector fed through a
 * real broker, and option parsing. Helpers build one valid detection and one valid status, and
 * `Changed` makes copies that differ in a single field. `CheckMessage` turns a topic and payload
 * into a `CollectedMessage`, batches of these go to `Store`, and `CollectReport` reads the stored
 * rows back, so the store tests depend on the check working first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "network/publisher.h"
#include "network/station_messages.h"
#include "tests/support/network_lab.h"
#include "tests/support/run_program.h"
#include "tests/support/schema_validator.h"
#include "tests/support/temp_dir.h"
#include "tools/collect/collect_options.h"
#include "tools/collect/collect_report.h"
#include "tools/collect/message_check.h"
#include "tools/collect/message_store.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using orvane::testing::SpawnedProgram;
using orvane::testing::TempDir;

// Builds a matched detection whose sweep start is 50 s before `detectMs`, wrapped into the
// previous day when it would go negative: 1000 ms gives 1000 - 50000 + 86400000 = 86351000.
DetectionLine Matched(double detectMs, double chirptimeMs, const std::string& sounder) {
    DetectionLine d;
    d.detectTime = detectMs;
    d.sweepStart = detectMs < 50000 ? detectMs - 50000 + 86400000 : detectMs - 50000;
    d.level = 0.01f;
    d.levelDb = 43.75;
    d.matched = true;
    d.period = 300;
    d.chirptime = chirptimeMs;
    d.sounder = sounder;
    // The text is formatted from the fields set above, so it must come last; the unmatched case
    // below formats it again after changing fields.
    d.text = BufferUpdate::FormatLine(d);
    return d;
}

// Per the checks in `TakesWhatTheReportNeeds`, this chirptime gives a path delay of 4.2 ms, and
// 43230123.4567 ms falls in hour 12 (12 h 0 min 30.1 s).
std::string ValidDetection() {
    return network::DetectionMessage(Matched(43230123.4567, 78004.2, "Inskip UK"), "ST1",
                                     "2026-12-13", 5000);
}

std::string ValidStatus() {
    return network::StatusMessage({.hours = 12,
                                   .minutes = 1,
                                   .locked = true,
                                   .sampleRate = 11025,
                                   .gps = "trusted",
                                   .signalLevel = 0.1f,
                                   .rxKhz = 5000},
                                  "ST1", "2026-12-13");
}

// `json::parse` throws on bad input, so this is only given the valid messages built above; each
// use changes one field so a case tests just that rule.
std::string Changed(const std::string& message, const std::function<void(json&)>& change) {
    json m = json::parse(message);
    change(m);
    return m.dump();
}

// The collector's checks and a real JSON Schema validator with the schema file agree on what
// a valid message is; what is not JSON, too large or from the wrong station is refused too.
TEST(MessageCheck, AgreesWithTheSchemaFile) {
    // One message and both verdicts on it: the collector's reason prefix and whether the schema
    // file refuses it.
    struct Case {
        const char* what;
        std::string topic;
        std::string payload;
        const char* reason;  // the reason's start; null: accepted
        bool schemaInvalid;  // a JSON Schema validator refuses it as well
    };
    const std::string detection = "orvane/v1/ST1/detection";
    const std::string status = "orvane/v1/ST1/status";
    // The cases with `schemaInvalid` false but a reason are refused for things outside the schema:
    // the topic, the size limit of 4096 passed below, or a status sent where a detection belongs.
    const std::vector<Case> cases = {
        {"detection", detection, ValidDetection(), nullptr, false},
        {"status", status, ValidStatus(), nullptr, false},
        {"unmatched", detection,
         network::DetectionMessage(
             [] {
                 DetectionLine d = Matched(1000, 0, "");
                 d.matched = false;
                 d.period = 0;
                 d.text = BufferUpdate::FormatLine(d);
                 return d;
             }(),
             "ST1", "2026-12-13", 0),
         nullptr, false},
        {"fine time, as a station with the fine path on sends it", detection,
         network::DetectionMessage(
             [] {
                 DetectionLine d = Matched(43230123.4567, 78004.2, "Inskip UK");
                 d.fine = FineTime{43180.1234567, 3.5, {60, 11025.5513, 0.42}};
                 return d;
             }(),
             "ST1", "2026-12-13", 5000),
         nullptr, false},
        {"a field added by a later version", detection,
         Changed(ValidDetection(), [](json& m) { m["snr_db"] = 12; }), nullptr, false},
        {"not JSON", detection, "{\"schema\":\"orvane/v1\",", "malformed", true},
        {"not an object", detection, "[1,2]", "malformed", true},
        {"not UTF-8", detection, "{\"line\":\"\xff\"}", "malformed", true},
        {"no key", detection, Changed(ValidDetection(), [](json& m) { m.erase("key"); }), "invalid",
         true},
        {"level as text", detection,
         Changed(ValidDetection(), [](json& m) { m["level"] = "0.01"; }), "invalid", true},
        {"time out of range", detection,
         Changed(ValidDetection(), [](json& m) { m["time"] = "24:00:00"; }), "invalid", true},
        {"detect time past the day", detection,
         Changed(ValidDetection(), [](json& m) { m["detect_ms"] = 86400000; }), "invalid", true},
        {"station too long", detection,
         Changed(ValidDetection(), [](json& m) { m["station"] = std::string(20, 'S'); }), "invalid",
         true},
        {"another version", detection,
         Changed(ValidDetection(), [](json& m) { m["schema"] = "orvane/v2"; }), "invalid", true},
        {"a status on the detection topic", detection, ValidStatus(), "invalid", false},
        {"matched without its sounder", detection,
         Changed(ValidDetection(), [](json& m) { m.erase("sounder"); }), "invalid", true},
        {"unmatched with a period", detection,
         Changed(ValidDetection(), [](json& m) { m["matched"] = false; }), "invalid", true},
        {"fine time without its uncertainty", detection,
         Changed(ValidDetection(), [](json& m) { m["fine_sweep_start_s"] = 1.5; }), "invalid",
         true},
        {"gps unknown", status, Changed(ValidStatus(), [](json& m) { m["gps"] = "maybe"; }),
         "invalid", true},
        {"period not whole", detection,
         Changed(ValidDetection(), [](json& m) { m["period"] = 300.5; }), "invalid", true},
        {"another station's message", "orvane/v1/ST2/detection", ValidDetection(), "wrong station",
         false},
        {"oversized", detection,
         Changed(ValidDetection(), [](json& m) { m["padding"] = std::string(5000, 'x'); }),
         "oversized", false},
        {"a topic of no station", "orvane/v1/detection", ValidDetection(), "not a station's",
         false},
    };
    // All payloads go to one validator run, and `verdicts[i]` belongs to `cases[i]` by position;
    // an empty verdict means the schema accepts it.
    std::vector<std::string> payloads;
    for (const Case& c : cases) {
        payloads.push_back(c.payload);
    }
    TempDir dir;
    std::string error;
    const auto verdicts = orvane::testing::ValidateWithJsonSchema(ORVANE_SCHEMA_PATH, payloads,
                                                                  dir.File("m.jsonl"), error);
    // Checked first so the indexing of `verdicts` in the loop stays in range.
    ASSERT_EQ(verdicts.size(), cases.size()) << error;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string reason;
        const auto m = CheckMessage(c.topic, c.payload, 4096, reason);
        if (c.reason == nullptr) {
            EXPECT_TRUE(m) << c.what << ": " << reason;
        } else {
            EXPECT_FALSE(m) << c.what;
            // `rfind(prefix, 0) == 0` is a starts-with test, so only the start of the reason is
            // fixed and its detail may vary.
            EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.what << ": " << reason;
        }
        EXPECT_EQ(!verdicts[i].empty(), c.schemaInvalid) << c.what << ": " << verdicts[i];
    }
}

// The key joins the date and the detect time in ms; the hour joins the date and the UTC hour of
// the detect time.
TEST(MessageCheck, TakesWhatTheReportNeeds) {
    std::string reason;
    const auto m = CheckMessage("orvane/v1/ST1/detection", ValidDetection(), 4096, reason);
    ASSERT_TRUE(m) << reason;
    EXPECT_EQ(m->station, "ST1");
    EXPECT_EQ(m->key, "2026-12-13T43230123.4567");
    EXPECT_EQ(m->hour, "2026-12-13T12");
    EXPECT_EQ(m->sounder, "Inskip UK");
    EXPECT_NEAR(m->pathDelayMs, 4.2, 1e-6);
}

// The same batches into SQLite and PostgreSQL: a message that comes again is not stored
// again, and the report counts each once.
class StoreTest : public ::testing::TestWithParam<bool> {
  protected:
    // One PostgreSQL server serves the whole suite; each test gets its own database from `Target`.
    static void SetUpTestSuite() { postgres_ = new orvane::testing::TestPostgres(); }
    static void TearDownTestSuite() {
        delete postgres_;
        postgres_ = nullptr;
    }
    // Call once per test: the static counter gives each PostgreSQL call a fresh name (store1,
    // store2, …), while SQLite uses a file in this fixture's own temp dir.
    std::string Target() {
        static int databases = 0;
        return GetParam() ? postgres_->NewDatabase("store" + std::to_string(++databases))
                          : dir_.File("store.sqlite");
    }

    static orvane::testing::TestPostgres* postgres_;
    TempDir dir_;
};
orvane::testing::TestPostgres* StoreTest::postgres_ = nullptr;

TEST_P(StoreTest, StoresEachMessageOnceAndReportsByHour) {
    // Checked for the SQLite instance too, since the server is set up for the suite either way.
    ASSERT_EQ(postgres_->Error(), "");
    std::string error;
    const auto store = OpenStore(Target(), error);
    ASSERT_TRUE(store) << error;
    std::vector<CollectedMessage> batch;
    // A failed `ASSERT_TRUE` here returns only from the lambda, not the test, so a refused message
    // just leaves the batch one short and the counts below fail.
    auto add = [&](const std::string& topic, const std::string& payload) {
        std::string reason;
        auto m = CheckMessage(topic, payload, 4096, reason);
        ASSERT_TRUE(m) << reason;
        batch.push_back(*m);
    };
    const char* names[] = {"Inskip UK", "Cyprus, \"north\""};
    // Six detections 20 min apart from 12:00:30: the even ones are Inskip at 4.2 ms, the odd ones
    // Cyprus at 12, 14 and 16 ms. Hour 12 therefore has two Inskip and one Cyprus (12 ms), and
    // hour 13 one Inskip and two Cyprus (mean 15 ms).
    for (int i = 0; i < 6; ++i) {
        const double chirptime = i % 2 == 0 ? 78004.2 : 235011.0 + i;  // 4.2 ms; 12, 14, 16 ms
        add("orvane/v1/ST1/detection",
            network::DetectionMessage(Matched(43230000.0 + 1200000.0 * i, chirptime, names[i % 2]),
                                      "ST1", "2026-12-13", 5000));
    }
    add("orvane/v1/ST1/status", ValidStatus());
    // `Store` returns how many messages were newly stored: six detections plus the status.
    EXPECT_EQ(store->Store(batch), 7);
    // Delivered again, in a batch with something new.
    batch.resize(3);
    add("orvane/v1/ST1/detection",
        network::DetectionMessage(Matched(1000, 78004.2, "Inskip UK"), "ST1", "2026-12-14", 5000));
    EXPECT_EQ(store->Store(batch), 1) << store->Error();
    EXPECT_EQ(store->Select("SELECT count(*) FROM detections"), (MessageStore::Rows{{"7"}}));

    // Rows are ordered by station, hour and sounder; the detection at 1000 ms on the next day
    // falls in hour 00. The text table pads columns, and the CSV quotes the name that holds a
    // comma and doubles its inner quotes.
    EXPECT_EQ(CollectReport(*store, false, error),
              "station  hour_utc          sounder          period_s  detections  mean_delay_ms\n"
              "ST1      2026-12-13 12:00  Cyprus, \"north\"       300           1          12.00\n"
              "ST1      2026-12-13 12:00  Inskip UK             300           2           4.20\n"
              "ST1      2026-12-13 13:00  Cyprus, \"north\"       300           2          15.00\n"
              "ST1      2026-12-13 13:00  Inskip UK             300           1           4.20\n"
              "ST1      2026-12-14 00:00  Inskip UK             300           1           4.20\n");
    EXPECT_EQ(CollectReport(*store, true, error),
              "station,hour_utc,sounder,period_s,detections,mean_delay_ms\n"
              "ST1,2026-12-13 12:00,\"Cyprus, \"\"north\"\"\",300,1,12.00\n"
              "ST1,2026-12-13 12:00,Inskip UK,300,2,4.20\n"
              "ST1,2026-12-13 13:00,\"Cyprus, \"\"north\"\"\",300,2,15.00\n"
              "ST1,2026-12-13 13:00,Inskip UK,300,1,4.20\n"
              "ST1,2026-12-14 00:00,Inskip UK,300,1,4.20\n");
}

// The parameter picks PostgreSQL when true and also names each instance.
INSTANTIATE_TEST_SUITE_P(SqliteAndPostgres, StoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Postgres" : "Sqlite"; });

// Messages from a station through the real broker: what is malformed, oversized, fails the
// schema or names another station is refused with its reason and counted; the collector
// goes on and stores the good one.
TEST(Collector, RefusesAndCountsBadMessagesAndGoesOn) {
    orvane::testing::TestBroker broker(ORVANE_NETWORK_DATA);
    ASSERT_EQ(broker.Error(), "");
    ASSERT_TRUE(broker.AddUser("ST1", "pw1") && broker.AddUser("collector", "pwc"));
    ASSERT_TRUE(broker.Start()) << broker.Error();
    TempDir dir;
    // The collector refuses payloads over 4096 bytes; publishing waits until it logs that it is
    // connected.
    SpawnedProgram collector(
        dir,
        {ORVANE_COLLECT_PATH, "--broker", broker.Url(), "--ca-file", broker.CaFile(), "--user",
         "collector", "--password-file", broker.PasswordFile("collector", "pwc"), "--db",
         dir.File("c.sqlite"), "--max-bytes", "4096"},
        {}, dir.File(""));
    ASSERT_TRUE(orvane::testing::WaitFor(
        [&] { return collector.Err().find("connected") != std::string::npos; }, 10s))
        << collector.Err();

    // The station publishes as ST1 through its own outbox file.
    network::BrokerSettings s;
    s.url = broker.Url();
    s.stationId = "ST1";
    s.user = "ST1";
    s.password = "pw1";
    s.caFile = broker.CaFile();
    s.outboxPath = dir.File("outbox.sqlite");
    network::Publisher station(s);
    ASSERT_EQ(station.Start(), "");
    // In order: cut-off JSON (malformed), 5000 bytes (oversized), `matched` as text (invalid),
    // another station named in the payload (wrong station), then the same valid detection twice,
    // giving one stored and one duplicate.
    for (const std::string& payload :
         {std::string("{\"schema\":"), std::string(5000, '{'),
          Changed(ValidDetection(), [](json& m) { m["matched"] = "yes"; }),
          Changed(ValidDetection(), [](json& m) { m["station"] = "ST2"; }), ValidDetection(),
          ValidDetection()}) {
        station.Publish("detection", payload);
    }
    // Reaching four rejections does not show the two valid messages were handled, so the pause
    // gives them time before the stop.
    ASSERT_TRUE(station.WaitDelivered(20s));
    ASSERT_TRUE(orvane::testing::WaitFor(
        [&] { return collector.Err().find("4 rejected so far") != std::string::npos; }, 10s))
        << collector.Err();
    std::this_thread::sleep_for(500ms);
    // The summary counts are checked in the log written after SIGTERM, along with a clean exit.
    collector.Signal(SIGTERM);
    EXPECT_EQ(collector.Wait(10s), 0);
    const std::string err = collector.Err();
    for (const char* logged :
         {"rejected a message on orvane/v1/ST1/detection: malformed: not JSON",
          "rejected a message on orvane/v1/ST1/detection: oversized: 5000 bytes, at most 4096",
          "rejected a message on orvane/v1/ST1/detection: invalid: \"matched\" is not true or "
          "false",
          "rejected a message on orvane/v1/ST1/detection: wrong station: \"ST2\"",
          "received 6, stored 1, duplicates 1, rejected 4; invalid 1; malformed 1; oversized 1; "
          "wrong station 1"}) {
        EXPECT_NE(err.find(logged), std::string::npos) << logged << "\n" << err;
    }
}

// A collector needs `--broker`, the report mode does not, and a batch size of 0 is refused; the
// client id starts with the group name.
TEST(CollectOptions, NeedsABrokerToCollectButNotToReport) {
    std::string error;
    EXPECT_FALSE(ParseCollectOptions({"orvane-collect"}, error));
    EXPECT_EQ(error, "no broker given (--broker URL)");
    const auto report =
        ParseCollectOptions({"orvane-collect", "report", "--csv", "--db", "x"}, error);
    ASSERT_TRUE(report) << error;
    EXPECT_TRUE(report->report && report->csv);
    EXPECT_EQ(report->database, "x");
    const auto collect = ParseCollectOptions(
        {"orvane-collect", "--broker", "mqtts://b", "--group", "g", "--batch", "50"}, error);
    ASSERT_TRUE(collect) << error;
    EXPECT_EQ(collect->collector.batch, 50u);
    EXPECT_EQ(collect->collector.clientId.rfind("orvane-collect-g-", 0), 0u);
    EXPECT_FALSE(ParseCollectOptions({"orvane-collect", "--broker", "b", "--batch", "0"}, error));
}

}  // namespace
}  // namespace orvane

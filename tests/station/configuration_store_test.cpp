/*
 * Tests that the configuration store carries a station's settings across runs through a
 * file-backed registry with a per-user and a per-machine scope. Each test seeds registry files
 * under a temporary folder pair and builds a Station whose MainWindowSettings ties the signal
 * processor, GPS receiver, period list and a fake owner together. It then calls LoadAtStart,
 * SaveAtClose or CleanRegistry on a fresh ConfigurationStore and checks both the objects and what
 * the next Read finds. The fake owner records every message and question, so the tests also fix
 * the exact wording shown to the user. Several cases drop to an ordinary user in a child process
 * to check folders and files with restricted permissions, and report back through a text of
 * problems.
 */
#include "station/configuration_store.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/dsp/frames.h"
#include "tests/support/process_limits.h"
#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::AsOrdinaryUser;
using orvane::testing::FileSizeLimit;

using platform::Registry;
using platform::RegistryFolders;
using platform::RegistryScope;

// Short names for the two scopes: the user scope holds the station's values, and the machine scope
// holds the sample rate, which the tests keep per machine only.
constexpr RegistryScope kUser = RegistryScope::CurrentUser;
constexpr RegistryScope kMachine = RegistryScope::LocalMachine;
// Key of this version's settings; older versions sit beside it as keys named by their version
// numbers, which LoadAtStart may offer to copy.
constexpr const char* kSettings = "\\Software\\Veltrand\\Orvane\\1.0";
// The period list a station holds when nothing usable is stored, as PeriodsText prints it.
constexpr const char* kDefaultsText = "300 314 346 450 600 720 900 1800";

// The main window's side: message boxes, questions answered with `answer`, the GPS label.
class FakeOwner : public ConfigurationOwner {
  public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    // Records the question and its kind, then gives the preset answer, so a test can check both
    // what was asked and how a yes or no changed the outcome.
    bool AskYesNo(const std::string& text, QuestionKind kind) override {
        questions.push_back(text);
        kinds.push_back(kind);
        return answer;
    }
    void EnableGpsLabel(bool enabled) override { gpsLabel = enabled; }

    // True by default, so every question is answered yes unless a test sets it.
    bool answer = true;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<QuestionKind> kinds;
    // Left empty when EnableGpsLabel is never called, which lets a test tell an untouched label
    // apart from one switched off.
    std::optional<bool> gpsLabel;
};

// One run of the program: the objects that hold the settings, with the defaults they have
// when the main window loads the settings.
struct Station {
    // Members are constructed in declaration order and later ones are given earlier ones, so this
    // order must hold: the window comes last, after everything it is handed.
    DetectQueue queue;
    SignalProcessor processor{queue};
    ChirpGPS gps{processor, [] { return 0u; }};
    ChirpData chirpData;
    // The port name the window loads into and saves from; COM1 is what a load leaves when nothing
    // is stored.
    std::string gpsPortName = "COM1";
    // Cleared by a CleanRegistry that goes ahead, after which the save at close writes nothing.
    bool ConfigSaveEnabled = true;
    FakeOwner owner;
    MainWindowSettings window{processor, gps, chirpData, gpsPortName, ConfigSaveEnabled, owner};
};

// Joins the periods with single spaces and no trailing space, so {300, 450, 1800} gives "300 450
// 1800" and an empty set gives an empty string.
std::string PeriodsText(const ChirpData& data) {
    std::string text;
    for (const int period : data.GetPeriods()) {
        text += (text.empty() ? "" : " ") + std::to_string(period);
    }
    return text;
}

// GPS timing as a receiver gives it: a fix, then a pulse early in each second until fourteen
// good edges in a row lock the clock.
void LockTiming(Station& station) {
    // PPS mode first, so the pulses fed below count as timing edges.
    station.processor.SetTimingMode(TimingPPS);
    // An RMC sentence gives the receiver its fix before the first pulse arrives.
    station.gps.ReceiveBytes("$GPRMC,120000,A,5130.000,N,00007.000,W,0.0,0.0,010124,,\r\n");
    std::vector<PowerSample> feed(1024);
    // Feeds interleaved two-sample frames in blocks of at most 1024, the size of the feed buffer;
    // 11025 frames, for instance, go in as ten blocks of 1024 and one of 785.
    const auto run = [&](const std::vector<std::int16_t>& frames) {
        const int total = static_cast<int>(frames.size() / 2);
        for (int done = 0; done < total; done += 1024) {
            // Each block starts with the feed buffer's full capacity as its count.
            int feedCount = static_cast<int>(feed.size());
            station.processor.ProcessBlock(frames.data() + 2 * done, std::min(1024, total - done),
                                           feed.data(), feedCount);
        }
    };
    run(test::MakeFrames(9923, nullptr, nullptr));  // the edge hold-off after construction
    // 11025 frames is one second at the processor's default rate of 11025, with a pulse in it; the
    // same second is replayed for each edge.
    const auto second = test::MakeFrames(11025, nullptr, test::PulseTrain({100}, 0.8));
    // Fifteen seconds, one more than the fourteen good edges the clock needs to lock.
    for (int edge = 0; edge < 15; ++edge) {
        run(second);
    }
}

// Each test gets its own temporary folder with user and machine scope folders under it; Store()
// builds a new store on each call, like a new run of the program reading the same files.
class ConfigurationStoreTest : public ::testing::Test {
  protected:
    // A fresh pair of scope folders, for a case of a table.
    void UseFolders(const std::string& name) {
        // Used by table tests so each case starts with no files left by the cases before it.
        folders_ = {dir_.File(name + "/user"), dir_.File(name + "/machine")};
    }
    ConfigurationStore Store() const { return ConfigurationStore(folders_); }
    // The user scope keeps its values in one settings.reg file in its folder, which tests copy,
    // chmod or rewrite.
    std::string UserFile() const { return (folders_.currentUser / "settings.reg").string(); }

    // Values as an earlier run, an older version or another program left them.
    void Seed(RegistryScope scope, const std::string& key,
              const std::function<void(Registry&)>& write) {
        // Opened with create set, so the key is made if it is missing; the values `write` adds sit
        // beside any already there.
        Registry registry(scope, folders_);
        ASSERT_TRUE(registry.OpenKey(key, true));
        write(registry);
    }

    // The registry as the next start finds it, with `key` open if it exists.
    std::unique_ptr<Registry> Read(RegistryScope scope, const std::string& key = kSettings) {
        auto registry = std::make_unique<Registry>(scope, folders_);
        // Opened without create, so a missing key leaves the registry closed rather than making
        // the very key the test checks for.
        registry->OpenKey(key, false);
        return registry;
    }

    // Every value of this version, as the 0.95 and 1.0 settings below hold them.
    static void WriteFullSet(Registry& registry) {
        // Sample Rate is not here: the tests seed it in the machine scope only.
        registry.WriteString("Station Name", "G4ABC");
        registry.WriteFloat("Rx Delay", 12.5);
        registry.WriteFloat("Rx Freq", 5000);
        registry.WriteInteger("Time Ref", 1);
        registry.WriteInteger("RMC Offset", 2);
        registry.WriteString("GPS Port", "/dev/ttyUSB1");
        registry.WriteBool("PPS Falling", true);
        registry.WriteBinaryData("Sounder Periods",
                                 std::vector<std::uint8_t>{0x58, 0x02, 0, 0, 0x84, 0x03, 0, 0});
    }

    // Declared before folders_, which is initialized from it.
    orvane::testing::TempDir dir_;
    RegistryFolders folders_{dir_.File("user"), dir_.File("machine")};
};

TEST_F(ConfigurationStoreTest, EverySavedValueComesBackAtTheNextStart) {
    auto first = std::make_unique<Station>();
    // Locking first matters: the sample rate is saved only while the clock is locked.
    LockTiming(*first);
    first->chirpData.SetStationID("G4ABC Reading");
    first->processor.SetRxDelay(12.5);
    // A fractional frequency checks that floats come back exactly, not rounded.
    first->processor.SetRxFrequency(5000.3);
    first->processor.SetFallingEdgePPS(true);
    first->gps.SetNmeaOffset(-3);
    const std::string port = dir_.File("ttyGPS");
    EXPECT_FALSE(first->gps.Open(port));  // no such device, but the name is what is saved
    // Added out of order; the save writes them ascending.
    for (const int period : {1800, 300, 450}) {
        first->chirpData.AddPeriod(period);
    }
    first->processor.SetSampleRate(11031.25);
    ASSERT_TRUE(first->processor.IsLocked());
    // Saved with a locked clock, so both scopes are written and no message is shown.
    Store().SaveAtClose(first->window);
    EXPECT_TRUE(first->owner.messages.empty());

    // The stored forms: the mode as a double-word, periods ascending as 32-bit little-endian
    // numbers, the rate per machine only.
    const auto user = Read(kUser);
    ASSERT_TRUE(user->IsKeyOpen());
    EXPECT_EQ(user->ReadInteger("Time Ref"), 1);
    // Room for exactly the three periods at four bytes each; the read reports all 12 bytes filled.
    std::vector<std::uint8_t> periods(12);
    EXPECT_EQ(user->ReadBinaryData("Sounder Periods", periods), 12u);
    EXPECT_EQ(periods,
              (std::vector<std::uint8_t>{0x2c, 0x01, 0, 0, 0xc2, 0x01, 0, 0, 0x08, 0x07, 0, 0}));
    EXPECT_FALSE(user->ValueExists("Sample Rate"));
    const auto machine = Read(kMachine);
    ASSERT_TRUE(machine->IsKeyOpen());
    // The machine key holds the sample rate and nothing else.
    EXPECT_EQ(machine->GetValueNames(), std::vector<std::string>{"Sample Rate"});

    // A new station stands for the next run; it shares nothing with the first but the files.
    auto next = std::make_unique<Station>();
    Store().LoadAtStart(next->window);
    EXPECT_TRUE(next->owner.messages.empty());
    EXPECT_TRUE(next->owner.questions.empty());
    EXPECT_EQ(next->chirpData.GetStationID(), "G4ABC Reading");
    EXPECT_EQ(next->processor.GetRxDelay(), 12.5);
    EXPECT_EQ(next->processor.GetRxFrequency(), 5000.3);
    EXPECT_EQ(next->processor.GetTimingMode(), TimingPPS);
    // PPS mode also switches the GPS label on.
    EXPECT_EQ(next->owner.gpsLabel, true);
    EXPECT_EQ(next->gps.GetNmeaOffset(), -3);
    EXPECT_EQ(next->gpsPortName, port);
    EXPECT_TRUE(next->processor.GetFallingEdgePPS());
    EXPECT_EQ(PeriodsText(next->chirpData), "300 450 1800");
    EXPECT_EQ(next->processor.GetSampleRate(), 11031.25);
    next->processor.ResetTiming();
    EXPECT_EQ(next->processor.GetSampleRate(), 11031.25) << "the nominal rate was set too";
}

TEST_F(ConfigurationStoreTest, NoKeysAtAllGiveTheDefaultsWithoutAQuestion) {
    Station station;
    // With no files at all the store has neither current nor older settings, so nothing is asked.
    Store().LoadAtStart(station.window);
    EXPECT_TRUE(station.owner.messages.empty());
    EXPECT_TRUE(station.owner.questions.empty());
    EXPECT_EQ(station.chirpData.GetStationID(), "");
    EXPECT_EQ(station.processor.GetRxDelay(), 0);
    EXPECT_EQ(station.processor.GetRxFrequency(), 0);
    EXPECT_EQ(station.processor.GetTimingMode(), TimingNone);
    // The label is never touched here, unlike a load with a stored mode, which sets it either way.
    EXPECT_EQ(station.owner.gpsLabel, std::nullopt);
    EXPECT_EQ(station.gps.GetNmeaOffset(), 0);
    EXPECT_EQ(station.gpsPortName, "COM1");
    EXPECT_FALSE(station.processor.GetFallingEdgePPS());
    EXPECT_EQ(PeriodsText(station.chirpData), kDefaultsText);
    // 11025 is the processor's own starting rate, kept when no machine value exists.
    EXPECT_EQ(station.processor.GetSampleRate(), 11025);

    const auto user = Read(kUser);
    ASSERT_TRUE(user->IsKeyOpen()) << "the settings key is made at the first start";
    EXPECT_TRUE(user->GetValueNames().empty());
    // The machine key is not made at a start.
    EXPECT_FALSE(Read(kMachine)->KeyExists(kSettings));
}

// Each key name counts by the number its text starts with, so "1.5beta" counts as 1.5 and beats
// 0.95; names with no number, zero, negatives, NaN and infinity are never chosen, and among equal
// numbers the one listed first wins.
TEST(ChooseOlderVersion, TakesTheGreatestNumberAboveZeroFirstAmongEquals) {
    struct Case {
        std::vector<std::string> names;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {{"0.9", "0.95"}, "0.95"},
        {{"0.10", "0.9"}, "0.9"},  // 0.10 is 0.1
        {{"0.90", "0.9"}, "0.90"},
        {{"0.9", "0.90"}, "0.9"},
        {{"Beta", "0.9"}, "0.9"},
        {{"1.5beta", "0.95"}, "1.5beta"},
        {{"Info", "nan", "inf", "0.8"}, "0.8"},
        {{"Beta"}, std::nullopt},
        {{"0", "-1.5", "", ".x"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        EXPECT_EQ(ChooseOlderVersion(c.names), c.chosen);
    }
}

class OlderVersionTest : public ConfigurationStoreTest {
  protected:
    // Two older versions per user, the newer of them also per machine.
    void SeedOlderVersions() {
        // The 0.95 keys are the ones a yes should copy: 0.9 is older and Beta has no number.
        Seed(kUser, "\\Software\\Veltrand\\Orvane\\0.9",
             [](Registry& r) { r.WriteString("Station Name", "OLD09"); });
        Seed(kUser, "\\Software\\Veltrand\\Orvane\\0.95", WriteFullSet);
        Seed(kUser, "\\Software\\Veltrand\\Orvane\\Beta",
             [](Registry& r) { r.WriteString("Station Name", "BETA"); });
        Seed(kMachine, "\\Software\\Veltrand\\Orvane\\0.95",
             [](Registry& r) { r.WriteFloat("Sample Rate", 11030.5); });
    }
};

TEST_F(OlderVersionTest, YesCopiesTheNewestOlderVersionInBothScopes) {
    SeedOlderVersions();
    Station station;
    Store().LoadAtStart(station.window);
    // The question names the version ChooseOlderVersion picks from these keys, 0.95 over 0.9.
    EXPECT_EQ(station.owner.questions,
              std::vector<std::string>{"Do you want to use your Orvane Version 0.95 settings?"});
    EXPECT_EQ(station.owner.kinds, std::vector<QuestionKind>{QuestionKind::Confirmation});
    EXPECT_TRUE(station.owner.messages.empty());
    EXPECT_EQ(station.chirpData.GetStationID(), "G4ABC");
    EXPECT_EQ(station.processor.GetRxFrequency(), 5000);
    EXPECT_EQ(station.processor.GetTimingMode(), TimingPPS);
    EXPECT_EQ(station.gpsPortName, "/dev/ttyUSB1");
    // The periods come from the binary value WriteFullSet wrote for 0.95.
    EXPECT_EQ(PeriodsText(station.chirpData), "600 900");
    // The rate comes from the machine scope's 0.95 key, so the copy is made in both scopes.
    EXPECT_EQ(station.processor.GetSampleRate(), 11030.5);

    // The copy adds the current key and leaves the older ones in place.
    for (const RegistryScope scope : {kUser, kMachine}) {
        const auto registry = Read(scope);
        EXPECT_TRUE(registry->KeyExists(kSettings));
        EXPECT_TRUE(registry->KeyExists("\\Software\\Veltrand\\Orvane\\0.95"));
    }
    EXPECT_TRUE(Read(kUser)->KeyExists("\\Software\\Veltrand\\Orvane\\0.9"));
}

TEST_F(OlderVersionTest, NoStartsFromTheDefaultsAndIsNotAskedAgain) {
    SeedOlderVersions();
    Station station;
    // A no leaves the older keys untouched and the station on its defaults.
    station.owner.answer = false;
    Store().LoadAtStart(station.window);
    EXPECT_EQ(station.owner.questions.size(), 1u);
    EXPECT_EQ(station.chirpData.GetStationID(), "");
    EXPECT_EQ(PeriodsText(station.chirpData), kDefaultsText);
    EXPECT_EQ(station.processor.GetSampleRate(), 11025);
    EXPECT_TRUE(Read(kUser)->GetValueNames().empty());
    EXPECT_FALSE(Read(kMachine)->KeyExists(kSettings));

    // With the older keys still there, the question does not return, unlike after CleanRegistry
    // removes the current key.
    Station next;
    Store().LoadAtStart(next.window);
    EXPECT_TRUE(next.owner.questions.empty());
}

TEST_F(OlderVersionTest, OnlyKeysNamedByNumbersAreOffered) {
    // Only a key with no number exists, so there is nothing to offer and the defaults apply.
    Seed(kUser, "\\Software\\Veltrand\\Orvane\\Beta",
         [](Registry& r) { r.WriteString("Station Name", "BETA"); });
    Station station;
    Store().LoadAtStart(station.window);
    EXPECT_TRUE(station.owner.questions.empty());
    EXPECT_EQ(station.chirpData.GetStationID(), "");
    EXPECT_EQ(PeriodsText(station.chirpData), kDefaultsText);
}

TEST_F(ConfigurationStoreTest, TimeRefUsesOnlyItsLowByte) {
    struct Case {
        std::int32_t stored;
        TimingMode mode;
        bool gpsLabel;
    };
    // Only the low byte of the stored word selects the mode, so 0x101 acts as 1 and 0x100 as 0; 0
    // gives Tone, 1 PPS, 2 None, and 7 matches no mode so the starting None stays, while the label
    // is still switched off.
    const Case cases[] = {
        {0, TimingTone, false},     {1, TimingPPS, true},
        {2, TimingNone, false},     {0x101, TimingPPS, true},
        {0x100, TimingTone, false}, {7, TimingNone, false},  // no mode: the starting one stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case overwrites the same value in the same folders, so no UseFolders is needed.
        Seed(kUser, kSettings, [&](Registry& r) { r.WriteInteger("Time Ref", c.stored); });
        Station station;
        Store().LoadAtStart(station.window);
        EXPECT_EQ(station.processor.GetTimingMode(), c.mode);
        EXPECT_EQ(station.owner.gpsLabel, c.gpsLabel);
        EXPECT_TRUE(station.owner.messages.empty());
    }
}

// Numbers no save writes would break the clock or every detection time.
TEST_F(ConfigurationStoreTest, StoredNumbersThatCannotBeUsedAreIgnored) {
    struct Case {
        const char* name;
        RegistryScope scope;
        double value;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The stored rate must lie strictly between 11000 and 11050, so both bounds are refused, as
    // are zero and NaN; delay and frequency refuse NaN and infinity. Each is dropped without a
    // message and the starting value stays.
    const Case cases[] = {
        {"Sample Rate", kMachine, 0.0},     {"Sample Rate", kMachine, 11000.0},
        {"Sample Rate", kMachine, 11050.0}, {"Sample Rate", kMachine, nan},
        {"Rx Delay", kUser, nan},           {"Rx Freq", kUser, -inf},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        // Fresh folders per case, so a value seeded in one case cannot be read in the next.
        UseFolders("case" + std::to_string(index++));
        Seed(c.scope, kSettings, [&](Registry& r) { r.WriteFloat(c.name, c.value); });
        Station station;
        Store().LoadAtStart(station.window);
        EXPECT_TRUE(station.owner.messages.empty());
        EXPECT_EQ(station.processor.GetSampleRate(), 11025);
        EXPECT_EQ(station.processor.GetRxDelay(), 0);
        EXPECT_EQ(station.processor.GetRxFrequency(), 0);
    }
}

// A value of the wrong type or size is reported and passed over; the others load, and the save
// at close keeps them instead of putting the defaults over them. The file as it was is kept.
TEST_F(ConfigurationStoreTest, AWrongTypeOrSizeIsPassedOverAndNothingElseIsLost) {
    // Each value in the order of reading, and whether a station holds it from the full set.
    struct ValueRead {
        const char* name;
        // Tells whether the station holds this value as WriteFullSet stores it, so one check fits
        // both the loaded station and the one after a save.
        std::function<bool(const Station&)> applied;
    };
    const std::vector<ValueRead> reads = {
        {"Station Name", [](const Station& s) { return s.chirpData.GetStationID() == "G4ABC"; }},
        {"Rx Delay", [](const Station& s) { return s.processor.GetRxDelay() == 12.5; }},
        {"Rx Freq", [](const Station& s) { return s.processor.GetRxFrequency() == 5000; }},
        {"Time Ref", [](const Station& s) { return s.processor.GetTimingMode() == TimingPPS; }},
        {"RMC Offset", [](const Station& s) { return s.gps.GetNmeaOffset() == 2; }},
        {"GPS Port", [](const Station& s) { return s.gpsPortName == "/dev/ttyUSB1"; }},
        {"PPS Falling", [](const Station& s) { return s.processor.GetFallingEdgePPS(); }},
        {"Sounder Periods", [](const Station& s) { return s.chirpData.PeriodCount() > 0; }},
        {"Sample Rate", [](const Station& s) { return s.processor.GetSampleRate() == 11030.5; }},
    };
    struct Case {
        std::size_t failsAt;  // index in `reads`
        std::function<void(Registry&, const char*)> writeBad;
        const char* message;
    };
    // Most wrong types are reported by name as a type error; a seven-byte periods value is binary
    // like a good one but is not a whole number of four-byte periods, and is reported as a failed
    // read instead.
    const Case cases[] = {
        {0, [](Registry& r, const char* n) { r.WriteInteger(n, 5); },
         "Invalid data type for 'Station Name'"},
        {1, [](Registry& r, const char* n) { r.WriteInteger(n, 12); },
         "Invalid data type for 'Rx Delay'"},
        {2, [](Registry& r, const char* n) { r.WriteBinaryData(n, std::vector<std::uint8_t>(4)); },
         "Invalid data type for 'Rx Freq'"},
        {3, [](Registry& r, const char* n) { r.WriteString(n, "1"); },
         "Invalid data type for 'Time Ref'"},
        {6, [](Registry& r, const char* n) { r.WriteFloat(n, 1); },
         "Invalid data type for 'PPS Falling'"},
        {7, [](Registry& r, const char* n) { r.WriteBinaryData(n, std::vector<std::uint8_t>(7)); },
         "Failed to get data for 'Sounder Periods'"},
        {7, [](Registry& r, const char* n) { r.WriteString(n, "300"); },
         "Invalid data type for 'Sounder Periods'"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        UseFolders("case" + std::to_string(index++));
        // The bad value replaces the good one of the same name after the full set is written.
        Seed(kUser, kSettings, [&](Registry& r) {
            WriteFullSet(r);
            c.writeBad(r, reads[c.failsAt].name);
        });
        Seed(kMachine, kSettings, [](Registry& r) { r.WriteFloat("Sample Rate", 11030.5); });
        // The file before loading, to compare with the .damaged copy the load leaves.
        const std::string before = orvane::testing::ReadText(UserFile());
        Station station;
        Store().LoadAtStart(station.window);
        EXPECT_EQ(station.owner.messages,
                  std::vector<std::string>{std::string("Error reading configuration settings: ") +
                                           c.message + "\nThe file as it was is kept as '" +
                                           UserFile() + ".damaged'."});
        EXPECT_EQ(orvane::testing::ReadText(UserFile() + ".damaged"), before);
        // Every value but the bad one is applied, so one error does not stop the rest of the
        // reading.
        for (std::size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].applied(station), i != c.failsAt) << reads[i].name;
        }

        // The program opens the port it loaded, and saves the receiver's name for it.
        station.gps.SetPortName(station.gpsPortName);
        // The save must write back what was loaded, not defaults, or the next start below would
        // lose them.
        Store().SaveAtClose(station.window);
        Station next;
        Store().LoadAtStart(next.window);
        // Unusable periods leave none to save, so they stay as they stand.
        if (std::string(reads[c.failsAt].name) != "Sounder Periods") {
            EXPECT_EQ(next.owner.messages, std::vector<std::string>{});
        }
        for (std::size_t i = 0; i < reads.size(); ++i) {
            if (i != c.failsAt) {
                EXPECT_TRUE(reads[i].applied(next)) << reads[i].name << " lost at close";
            }
        }
    }
    // The folders still hold the last case's string periods, which the save left in place;
    // LoadConfiguration throws on them where LoadAtStart reports and goes on.
    Station station;
    EXPECT_THROW(Store().LoadConfiguration(station.window), ConfigurationError);
}

TEST_F(ConfigurationStoreTest, PeriodsOfSizeZeroGiveAnEmptySetAndStayAsTheyStand) {
    // A binary value with no bytes is a valid empty list, not an error.
    Seed(kUser, kSettings,
         [](Registry& r) { r.WriteBinaryData("Sounder Periods", std::vector<std::uint8_t>{}); });
    Station station;
    Store().LoadAtStart(station.window);
    EXPECT_TRUE(station.owner.messages.empty());
    // Zero periods, not the defaults: the stored empty set is applied as it is.
    EXPECT_EQ(station.chirpData.PeriodCount(), 0);

    // Four bytes written under the key before saving show whether the save touches the periods.
    Seed(kUser, kSettings, [](Registry& r) {
        r.WriteBinaryData("Sounder Periods", std::vector<std::uint8_t>{0xc2, 0x01, 0, 0});
    });
    Store().SaveAtClose(station.window);
    EXPECT_EQ(Read(kUser)->GetDataSize("Sounder Periods"), 4) << "an empty set writes nothing";
}

TEST_F(ConfigurationStoreTest, GpsValuesAreWrittenOnlyInPpsMode) {
    const std::string port = dir_.File("ttyUSB7");
    // The same folders serve every mode; each pass reseeds the three GPS values first so an
    // untouched value shows as the seeded one.
    for (const TimingMode mode : {TimingTone, TimingNone, TimingPPS}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Seed(kUser, kSettings, [](Registry& r) {
            r.WriteString("GPS Port", "COM3");
            r.WriteInteger("RMC Offset", 5);
            r.WriteBool("PPS Falling", true);
        });
        Station station;
        station.processor.SetTimingMode(mode);
        // Open fails for a path with no device, but the name it was given is what the save writes,
        // as in the first test.
        station.gps.Open(port);
        station.gps.SetNmeaOffset(-1);
        Store().SaveAtClose(station.window);
        EXPECT_TRUE(station.owner.messages.empty());

        const auto user = Read(kUser);
        // Time Ref is written in every mode, as the mode's number.
        EXPECT_EQ(user->ReadInteger("Time Ref"), mode);
        const bool pps = mode == TimingPPS;
        EXPECT_EQ(user->ReadString("GPS Port"), pps ? port : "COM3");
        EXPECT_EQ(user->ReadInteger("RMC Offset"), pps ? -1 : 5);
        // In PPS mode the station's false falling-edge setting replaces the seeded true.
        EXPECT_EQ(user->ReadBool("PPS Falling"), !pps);
    }
}

TEST_F(ConfigurationStoreTest, SampleRateIsKeptOnlyWhileLockedAndStrictlyInsideTheRange) {
    auto station = std::make_unique<Station>();
    LockTiming(*station);
    struct Case {
        double rate;
        bool kept;
    };
    // nextafter gives the nearest doubles inside each bound, so the cases pin the bounds as
    // exclusive: 11000 and 11050 themselves are refused, the next values in are kept.
    const Case cases[] = {
        {11000.0, false}, {std::nextafter(11000.0, 11050.0), true},
        {11025.0, true},  {std::nextafter(11050.0, 11000.0), true},
        {11050.0, false}, {10990.0, false},
        {11075.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rate));
        // Reseeded before each save so a refused rate shows as 11020.5 left untouched.
        Seed(kMachine, kSettings, [](Registry& r) { r.WriteFloat("Sample Rate", 11020.5); });
        station->processor.SetSampleRate(c.rate);
        ASSERT_TRUE(station->processor.IsLocked());
        Store().SaveAtClose(station->window);
        EXPECT_EQ(Read(kMachine)->ReadFloat("Sample Rate"), c.kept ? c.rate : 11020.5);
    }

    // After ResetTiming the clock is unlocked, and even an in-range rate is not saved.
    station->processor.ResetTiming();
    station->processor.SetSampleRate(11030);
    ASSERT_FALSE(station->processor.IsLocked());
    Store().SaveAtClose(station->window);
    EXPECT_EQ(Read(kMachine)->ReadFloat("Sample Rate"), 11020.5);
    EXPECT_TRUE(station->owner.messages.empty());
}

TEST_F(ConfigurationStoreTest, CleanRegistryAsksFirstAndOnNoChangesNothing) {
    Station station;
    // A save first, so the settings key exists for a no to leave alone.
    Store().SaveAtClose(station.window);
    station.owner.answer = false;
    // False tells the window it stays open.
    EXPECT_FALSE(Store().CleanRegistry(station.window));
    EXPECT_EQ(
        station.owner.questions,
        std::vector<std::string>{"Are you sure you want to remove the Orvane registry entries?"});
    EXPECT_EQ(station.owner.kinds, std::vector<QuestionKind>{QuestionKind::Warning});
    EXPECT_TRUE(station.owner.messages.empty());
    EXPECT_TRUE(station.ConfigSaveEnabled);
    EXPECT_TRUE(Read(kUser)->KeyExists(kSettings));
}

TEST_F(ConfigurationStoreTest, CleanRegistryLeavesOlderVersionsAndStopsTheSaveAtClose) {
    // Older version keys and current values in both scopes, so the removal can be seen to spare
    // the older ones.
    Seed(kUser, "\\Software\\Veltrand\\Orvane\\0.9",
         [](Registry& r) { r.WriteString("Station Name", "OLD09"); });
    Seed(kMachine, "\\Software\\Veltrand\\Orvane\\0.9",
         [](Registry& r) { r.WriteFloat("Sample Rate", 11030.5); });
    Seed(kUser, kSettings, [](Registry& r) { r.WriteString("Station Name", "G4ABC"); });
    Seed(kMachine, kSettings, [](Registry& r) { r.WriteFloat("Sample Rate", 11031.5); });

    auto station = std::make_unique<Station>();
    Store().LoadAtStart(station->window);
    // Locked so the rate would be written if the save at close still ran.
    LockTiming(*station);
    EXPECT_TRUE(Store().CleanRegistry(station->window)) << "the main window closes";
    EXPECT_FALSE(station->ConfigSaveEnabled);
    // With saving switched off this save writes nothing and shows nothing, so the removed key
    // stays removed and the one message is the removal's.
    Store().SaveAtClose(station->window);
    EXPECT_EQ(station->owner.messages,
              std::vector<std::string>{"Registry entries removed. Orvane will now close"});
    for (const RegistryScope scope : {kUser, kMachine}) {
        const auto registry = Read(scope);
        EXPECT_FALSE(registry->KeyExists(kSettings));
        EXPECT_TRUE(registry->KeyExists("\\Software\\Veltrand\\Orvane\\0.9"));
    }

    Station next;
    // Removing the current key brings back the question about older settings at the next start.
    Store().LoadAtStart(next.window);
    EXPECT_EQ(next.owner.questions,
              std::vector<std::string>{"Do you want to use your Orvane Version 0.9 settings?"});
}

TEST_F(ConfigurationStoreTest, CleanRegistryWithoutOlderVersionsRemovesTheMakersKey) {
    auto station = std::make_unique<Station>();
    Store().LoadAtStart(station->window);
    LockTiming(*station);
    // A locked save writes the machine key too, so there is something to remove in both scopes.
    Store().SaveAtClose(station->window);
    ASSERT_TRUE(Read(kMachine)->KeyExists(kSettings));

    // With no older version keys beside it, the removal goes up to the key above the version key,
    // in both scopes.
    EXPECT_TRUE(Store().CleanRegistry(station->window));
    EXPECT_EQ(station->owner.messages,
              std::vector<std::string>{"Registry entries removed. Orvane will now close"});
    for (const RegistryScope scope : {kUser, kMachine}) {
        EXPECT_FALSE(Read(scope)->KeyExists("\\Software\\Veltrand"));
    }
}

// An ordinary user without /etc/orvane, which the user may not make.
TEST_F(ConfigurationStoreTest, AMachineScopeThatCannotBeMadeIsPassedOverInSilence) {
    // A file named etc stands where the machine folder's parent should be, so the folder can never
    // be made.
    dir_.Write("etc", "a file, not a folder");
    folders_.localMachine = dir_.File("etc/orvane");
    auto station = std::make_unique<Station>();
    Store().LoadAtStart(station->window);
    // The load falls back to the default rate with no message.
    EXPECT_EQ(station->processor.GetSampleRate(), 11025);
    LockTiming(*station);
    station->processor.SetSampleRate(11030);
    station->chirpData.SetStationID("G4ABC");
    Store().SaveAtClose(station->window);
    EXPECT_EQ(Read(kUser)->ReadString("Station Name"), "G4ABC");
    // A scope that never existed counts as removed, so the ordinary removal message appears.
    EXPECT_TRUE(Store().CleanRegistry(station->window));
    EXPECT_EQ(station->owner.messages,
              std::vector<std::string>{"Registry entries removed. Orvane will now close"});
}

// Collects what differs from what was expected, for a check in a child process.
struct Problems {
    std::string text;
    // Adds a note for each failed check; an empty text means every check passed.
    void Expect(bool ok, const std::string& what) {
        if (!ok) {
            text += what + "; ";
        }
    }
};

// /etc/orvane as the administrator left it: readable by all, writable by root only.
TEST_F(ConfigurationStoreTest, AReadOnlyMachineScopeIsReadButNeverWrittenNorComplainedAbout) {
    Seed(kMachine, kSettings, [](Registry& r) { r.WriteFloat("Sample Rate", 11030.5); });
    const std::string machineFile = (folders_.localMachine / "settings.reg").string();
    const std::string before = orvane::testing::ReadText(machineFile);
    ::chmod(dir_.File("").c_str(), 0755);
    ::chmod(folders_.localMachine.c_str(), 0555);
    ::chmod(machineFile.c_str(), 0444);
    // The user folder is made and opened to all before the drop to an ordinary user, who must be
    // able to write there.
    std::filesystem::create_directories(folders_.currentUser);
    ::chmod(folders_.currentUser.c_str(), 0777);
    auto station = std::make_unique<Station>();
    // Locked before the drop, so the save inside would write the rate if it could.
    LockTiming(*station);

    // The checks run as an ordinary user, who may read but not write the machine scope; they are
    // gathered as text and returned so a failure reaches the parent test.
    const std::string report = AsOrdinaryUser([&] {
        Problems problems;
        Store().LoadAtStart(station->window);
        problems.Expect(station->processor.GetSampleRate() == 11030.5, "rate not loaded");
        // A new locked rate that the save must not write to the machine file, as the file
        // comparison after the child shows.
        station->processor.SetSampleRate(11040);
        Store().SaveAtClose(station->window);
        problems.Expect(Read(kUser)->KeyExists(kSettings), "user settings not saved");
        // Removing the user key still closes the window, but the message admits the machine
        // entries stayed.
        problems.Expect(Store().CleanRegistry(station->window), "no close");
        const std::vector<std::string> expected = {
            "Some entries could NOT be removed. Orvane will now close"};
        problems.Expect(station->owner.messages == expected,
                        "messages: " + ::testing::PrintToString(station->owner.messages));
        problems.Expect(!Read(kUser)->KeyExists(kSettings), "user settings not removed");
        return problems.text;
    });
    ::chmod(folders_.localMachine.c_str(), 0755);
    EXPECT_EQ(report, "");
    EXPECT_EQ(orvane::testing::ReadText(machineFile), before);
}

// /etc/orvane/settings.reg readable by root only: an ordinary user runs on the station's own
// settings without a word at start or close, but Clean Registry cannot claim it removed what
// it could not even read.
TEST_F(ConfigurationStoreTest, AnUnreadableMachineFileIsSilentButNotClaimedRemoved) {
    Seed(kUser, kSettings, [](Registry& r) { r.WriteString("Station Name", "G4ABC"); });
    Seed(kMachine, kSettings, [](Registry& r) { r.WriteFloat("Sample Rate", 11030.5); });
    const std::string machineFile = (folders_.localMachine / "settings.reg").string();
    const std::string before = orvane::testing::ReadText(machineFile);
    ::chmod(dir_.File("").c_str(), 0755);
    ::chmod(folders_.localMachine.c_str(), 0755);
    ::chmod(machineFile.c_str(), 0600);
    ::chmod(folders_.currentUser.c_str(), 0777);
    ::chmod(UserFile().c_str(), 0666);

    // Run as an ordinary user, to whom the owner-only machine file is unreadable while the user
    // folder and file are open to writing.
    const std::string report = AsOrdinaryUser([&] {
        Problems problems;
        Station station;
        Store().LoadAtStart(station.window);
        problems.Expect(station.chirpData.GetStationID() == "G4ABC", "station not loaded");
        // The unreadable file is passed over, so the rate stays at the starting value rather than
        // the stored one.
        problems.Expect(station.processor.GetSampleRate() != 11030.5, "rate read anyway");
        Store().SaveAtClose(station.window);
        // Neither the start nor the save says anything about the machine file.
        problems.Expect(station.owner.messages.empty(),
                        "messages: " + ::testing::PrintToString(station.owner.messages));
        problems.Expect(Store().CleanRegistry(station.window), "no close");
        const std::vector<std::string> expected = {
            "Some entries could NOT be removed. Orvane will now close"};
        // CleanRegistry alone reports it, since it cannot know the unread file's keys are gone.
        problems.Expect(station.owner.messages == expected,
                        "messages: " + ::testing::PrintToString(station.owner.messages));
        problems.Expect(!Read(kUser)->KeyExists(kSettings), "user settings not removed");
        return problems.text;
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(orvane::testing::ReadText(machineFile), before);
}

// A settings file made read-only still gives its settings; only the save says it failed.
TEST_F(ConfigurationStoreTest, AReadOnlyUserFileIsReadAndTheSaveReportsIt) {
    Seed(kUser, kSettings, [](Registry& r) { r.WriteString("Station Name", "G4ABC"); });
    const std::string before = orvane::testing::ReadText(UserFile());
    ::chmod(dir_.File("").c_str(), 0755);
    ::chmod(folders_.currentUser.c_str(), 0555);
    ::chmod(UserFile().c_str(), 0444);

    // Run as an ordinary user, to whom the user folder and file are read-only.
    const std::string report = AsOrdinaryUser([&] {
        Problems problems;
        Station station;
        Store().LoadAtStart(station.window);
        problems.Expect(station.chirpData.GetStationID() == "G4ABC", "station not loaded");
        // No periods are stored, so the defaults apply; the read-only file causes no message here.
        problems.Expect(PeriodsText(station.chirpData) == kDefaultsText, "no default periods");
        problems.Expect(station.owner.messages.empty(), "a message at start");
        // The save cannot write the key and says so; the file stays as it was, as checked after
        // the child.
        Store().SaveAtClose(station.window);
        const std::vector<std::string> expected = {
            "Error writing configuration: Orvane couldn't create it's registry key"};
        problems.Expect(station.owner.messages == expected,
                        "messages: " + ::testing::PrintToString(station.owner.messages));
        return problems.text;
    });
    ::chmod(folders_.currentUser.c_str(), 0755);
    EXPECT_EQ(report, "");
    EXPECT_EQ(orvane::testing::ReadText(UserFile()), before);
}

TEST_F(ConfigurationStoreTest, ASettingsKeyThatCannotBeMadeLeavesNoPeriodsButReadsTheRate) {
    // A file named home stands in the way of the user folder, so the settings key cannot be made,
    // while the machine scope is readable.
    Seed(kMachine, kSettings, [](Registry& r) { r.WriteFloat("Sample Rate", 11030.5); });
    dir_.Write("home", "a file, not a folder");
    folders_.currentUser = dir_.File("home/orvane");
    Station station;
    Store().LoadAtStart(station.window);
    EXPECT_TRUE(station.owner.questions.empty());
    // One message for the key and no question about older versions.
    EXPECT_EQ(station.owner.messages,
              std::vector<std::string>{"Orvane couldn't create it's registry key"});
    // No periods at all, not the defaults, when the key could not be made.
    EXPECT_EQ(station.chirpData.PeriodCount(), 0);
    EXPECT_EQ(station.processor.GetSampleRate(), 11030.5);

    Store().SaveAtClose(station.window);
    EXPECT_EQ(station.owner.messages.back(),
              "Error writing configuration: Orvane couldn't create it's registry key");
}

TEST_F(ConfigurationStoreTest, ASaveThatFailsPartWayKeepsAWholeFile) {
    Station station;
    station.chirpData.SetStationID("G4ABC");
    station.processor.SetTimingMode(TimingTone);
    station.chirpData.AddPeriod(300);
    // A first save whose file size becomes the limit for the second.
    Store().SaveAtClose(station.window);
    ASSERT_TRUE(station.owner.messages.empty());

    // The same sizes up to "Time Ref"; the GPS values in PPS mode are what no longer fit.
    station.chirpData.SetStationID("G4XYZ");
    station.processor.SetRxFrequency(7000);
    station.processor.SetTimingMode(TimingPPS);
    // A second period would grow the periods value, which the save never gets to, as the check
    // below shows.
    station.chirpData.AddPeriod(600);
    {
        // The file may not grow past the first save's size while this block runs; the limit ends
        // at its close.
        FileSizeLimit full(std::filesystem::file_size(UserFile()));
        Store().SaveAtClose(station.window);
    }
    // One message naming the first value that could not be written, with the system's reason.
    ASSERT_EQ(station.owner.messages.size(), 1u);
    EXPECT_TRUE(station.owner.messages[0].starts_with(
        "Error writing configuration: Failed to set data for 'GPS Port': "))
        << station.owner.messages[0];
    EXPECT_NE(station.owner.messages[0].find("File too large"), std::string::npos)
        << "the reason is told";
    const auto user = Read(kUser);
    // The file left behind reads without damage: values up to Time Ref are the new ones, GPS Port
    // is absent and the periods are the first save's.
    EXPECT_EQ(user->GetDamage(), "");
    EXPECT_EQ(user->ReadString("Station Name"), "G4XYZ");
    EXPECT_EQ(user->ReadFloat("Rx Freq"), 7000);
    EXPECT_EQ(user->ReadInteger("Time Ref"), TimingPPS);
    EXPECT_FALSE(user->ValueExists("GPS Port"));
    EXPECT_EQ(user->GetDataSize("Sounder Periods"), 4) << "the periods as saved before";
    // No temporary or partial file is left beside settings.reg.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folders_.currentUser)) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"settings.reg"});
}

TEST_F(ConfigurationStoreTest, ADamagedFileIsReportedAndItsBrokenPartNotApplied) {
    const std::string head = R"(Orvane Registry Version 1.00

[\Software\Veltrand\Orvane\1.0]
"Station Name"="G4ABC"
"Rx Delay"=hex:00,00,00,00,00,00,29,40
)";
    // Values after Rx Freq, present only when the broken line is followed by more lines.
    const std::string tail = R"("Time Ref"=dword:00000001
"Sounder Periods"=hex:2c,01,00,00,c2,01,00,00

; End
)";
    struct Case {
        const char* what;
        std::string text;
        bool restRead;  // the values after the broken line
    };
    const Case cases[] = {
        {"cut off (a full disk)", head + R"("Rx Freq"=hex:00,00,00,)", false},
        {"a hand edit", head + R"("Rx Freq"=hex:00,00,00,00,00,88,b3,4O)" + "\n" + tail, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseFolders("case" + std::to_string(index++));
        Seed(kMachine, kSettings, [](Registry& r) { r.WriteFloat("Sample Rate", 11030.5); });
        std::filesystem::create_directories(folders_.currentUser);
        // Written directly rather than through Registry, so the damage is exactly what the case
        // holds.
        std::ofstream(UserFile(), std::ios::binary) << c.text;
        // The damage text comes from Registry itself, and the load's message must quote it in
        // full.
        const std::string damage = Registry(kUser, folders_).GetDamage();
        EXPECT_NE(damage.find("damaged at line 6"), std::string::npos) << damage;

        Station station;
        Store().LoadAtStart(station.window);
        EXPECT_EQ(station.owner.messages,
                  std::vector<std::string>{"Error reading configuration settings: " + damage +
                                           "\nThe file as it was is kept as '" + UserFile() +
                                           ".damaged'."});
        EXPECT_EQ(orvane::testing::ReadText(UserFile() + ".damaged"), c.text);
        // Values before the broken line are applied, the broken one is not, and the machine rate
        // is unaffected.
        EXPECT_EQ(station.chirpData.GetStationID(), "G4ABC");
        EXPECT_EQ(station.processor.GetRxDelay(), 12.5);
        EXPECT_EQ(station.processor.GetRxFrequency(), 0);
        EXPECT_EQ(station.processor.GetTimingMode(), c.restRead ? TimingPPS : TimingNone);
        // When the tail is cut off, the periods fall back to the defaults and the mode stays None.
        EXPECT_EQ(PeriodsText(station.chirpData), c.restRead ? "300 450" : kDefaultsText);
        EXPECT_EQ(station.processor.GetSampleRate(), 11030.5);
    }
}

}  // namespace
}  // namespace orvane

#include "station/configuration_store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "platform/registry.h"

namespace orvane {

namespace {

using platform::Registry;
using platform::RegistryError;
using platform::RegistryScope;

constexpr const char* kCreateFailed = "Orvane couldn't create it's registry key";

// The number a key name starts with, or 0. Only digits start a number, so that names such as
// "Info" or "nan" never read as infinity or NaN.
float versionNumber(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) {
        name.remove_prefix(1);
    }
    bool negative = false;
    if (!name.empty() && (name.front() == '+' || name.front() == '-')) {
        negative = name.front() == '-';
        name.remove_prefix(1);
    }
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.empty() ||
        !(isDigit(name[0]) || (name[0] == '.' && name.size() > 1 && isDigit(name[1])))) {
        return 0;
    }
    float number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc()) {
        return 0;
    }
    return negative ? -number : number;
}

bool isKeptRate(double rate) {
    return rate > kLowestKeptRate && rate < kHighestKeptRate;
}

std::vector<std::uint8_t> encodePeriods(const std::vector<int>& periods) {
    std::vector<std::uint8_t> data;
    data.reserve(4 * periods.size());
    for (const int period : periods) {
        const auto bits = static_cast<std::uint32_t>(period);
        for (int i = 0; i < 4; ++i) {
            data.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    }
    return data;
}

// Registry errors are the store's errors; the caller knows only ConfigurationError.
template <typename Action>
void translatingErrors(Action&& action) {
    try {
        std::forward<Action>(action)();
    } catch (const RegistryError& error) {
        throw ConfigurationError(error.what());
    }
}

// One load: the registry switched between scopes, what each scope's file said was wrong with
// it when first read (a later write mends the file and forgets the damage), and the values
// that could not be used.
class Loader {
  public:
    Loader(const platform::RegistryFolders& folders, const MainWindowSettings& window)
        : registry_(RegistryScope::CurrentUser, folders), window_(window) {
        NoteDamage();
    }

    void Run() {
        if (!registry_.KeyExists(kSettingsKey)) {
            OfferOlderVersion();
        }
        // A settings file that can be read but not written still gives its settings.
        if (registry_.OpenKey(kSettingsKey, true) || registry_.OpenKey(kSettingsKey, false)) {
            ReadUserValues();
        } else {
            window_.owner.ShowMessage(kCreateFailed);
        }
        Enter(RegistryScope::LocalMachine);
        if (registry_.OpenKey(kSettingsKey, false) && registry_.ValueExists("Sample Rate")) {
            Read([&] {
                // A rate the save would never keep is a hand edit; 0 would stop the clock.
                const double rate = registry_.ReadFloat("Sample Rate");
                if (isKeptRate(rate)) {
                    window_.processor.SetSampleRate(rate);
                }
            });
        }
    }

    // Every damage and unusable value met, one a line, then where the files as they were are
    // kept; empty when the files were sound.
    std::string Problems() const {
        std::string text;
        for (const std::string& line : problems_) {
            text += (text.empty() ? "" : "\n") + line;
        }
        for (const std::string& line : copies_) {
            text += "\n" + line;
        }
        return text;
    }

  private:
    void Enter(RegistryScope scope) {
        if (registry_.GetScope() != scope) {
            registry_.SetScope(scope);
        }
        NoteDamage();
    }

    void NoteDamage() {
        // An ordinary user may be denied the per-machine file as they are denied writing it:
        // the station then runs on its own settings, which is no fault to report.
        if (registry_.GetScope() == RegistryScope::LocalMachine && registry_.IsAccessDenied()) {
            return;
        }
        NoteProblem(registry_.GetDamage());
    }

    void NoteProblem(const std::string& problem) {
        if (problem.empty() ||
            std::find(problems_.begin(), problems_.end(), problem) != problems_.end()) {
            return;
        }
        problems_.push_back(problem);
        KeepCopy();
    }

    // The next save rewrites a file with a problem, and with it whatever the user may still
    // want from it (a value of the wrong type, the broken part): the file as it was is kept
    // beside it first, once per scope.
    void KeepCopy() {
        const RegistryScope scope = registry_.GetScope();
        if (!registry_.IsReadable() ||
            std::find(copied_.begin(), copied_.end(), scope) != copied_.end()) {
            return;
        }
        copied_.push_back(scope);
        const std::filesystem::path& file = registry_.GetFilePath();
        const std::filesystem::path copy = file.string() + ".damaged";
        std::error_code error;
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing,
                                   error);
        copies_.push_back(error ? "No copy of '" + file.string() +
                                      "' could be kept: " + error.message()
                                : "The file as it was is kept as '" + copy.string() + "'.");
    }

    // One value: a value of the wrong type or size is reported and passed over, so that the
    // values after it still load and the save at close keeps them.
    template <typename Action>
    void Read(Action&& action) {
        try {
            std::forward<Action>(action)();
        } catch (const RegistryError& error) {
            NoteProblem(error.what());
        }
    }

    // First start of this version: the newest older version's settings, if the user wants
    // them. A copy that fails leaves the defaults, silently.
    void OfferOlderVersion() {
        if (!registry_.OpenKey(kProductKey, false) || !registry_.HasSubKeys()) {
            return;
        }
        const std::optional<std::string> chosen = ChooseOlderVersion(registry_.GetKeyNames());
        registry_.CloseKey();
        if (!chosen || !window_.owner.AskYesNo(
                           "Do you want to use your Orvane Version " + *chosen + " settings?",
                           QuestionKind::Confirmation)) {
            return;
        }
        const std::string source = std::string(kProductKey) + "\\" + *chosen;
        registry_.CopyKey(source, kSettingsKey);
        Enter(RegistryScope::LocalMachine);
        if (registry_.KeyExists(source)) {
            registry_.CopyKey(source, kSettingsKey);
        }
        Enter(RegistryScope::CurrentUser);
    }

    void ReadUserValues() {
        if (registry_.ValueExists("Station Name")) {
            Read([&] { window_.chirpData.SetStationID(registry_.ReadString("Station Name")); });
        }
        // Every detection time is moved by these; a non-finite one would make them all NaN.
        if (registry_.ValueExists("Rx Delay")) {
            Read([&] {
                if (const double delay = registry_.ReadFloat("Rx Delay"); std::isfinite(delay)) {
                    window_.processor.SetRxDelay(delay);
                }
            });
        }
        if (registry_.ValueExists("Rx Freq")) {
            Read([&] {
                if (const double kHz = registry_.ReadFloat("Rx Freq"); std::isfinite(kHz)) {
                    window_.processor.SetRxFrequency(kHz);
                }
            });
        }
        if (registry_.ValueExists("Time Ref")) {
            Read([&] {
                const auto mode = static_cast<std::uint8_t>(registry_.ReadInteger("Time Ref"));
                if (mode <= TimingNone) {
                    window_.processor.SetTimingMode(static_cast<TimingMode>(mode));
                }
                window_.owner.EnableGpsLabel(window_.processor.GetTimingMode() == TimingPPS);
            });
        }
        if (registry_.ValueExists("RMC Offset")) {
            Read([&] { window_.gps.SetNmeaOffset(registry_.ReadInteger("RMC Offset")); });
        }
        if (registry_.ValueExists("GPS Port")) {
            Read([&] { window_.gpsPortName = registry_.ReadString("GPS Port"); });
        }
        if (registry_.ValueExists("PPS Falling")) {
            Read([&] { window_.processor.SetFallingEdgePPS(registry_.ReadBool("PPS Falling")); });
        }
        if (registry_.ValueExists("Sounder Periods")) {
            Read([&] { ReadPeriods(); });
        } else {
            for (const int period : kDefaultPeriods) {
                window_.chirpData.AddPeriod(period);
            }
        }
    }

    // A size that is not a whole number of periods does not fit the buffer: an error.
    void ReadPeriods() {
        const int count = registry_.GetDataSize("Sounder Periods") / 4;
        std::vector<std::uint8_t> data(4 * static_cast<std::size_t>(count));
        registry_.ReadBinaryData("Sounder Periods", data);
        for (std::size_t i = 0; i < data.size(); i += 4) {
            const std::uint32_t bits = data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                                       static_cast<std::uint32_t>(data[i + 3]) << 24;
            window_.chirpData.AddPeriod(static_cast<std::int32_t>(bits));
        }
    }

    Registry registry_;
    const MainWindowSettings& window_;
    std::vector<std::string> problems_;
    std::vector<std::string> copies_;
    std::vector<RegistryScope> copied_;
};

}  // namespace

std::optional<std::string> ChooseOlderVersion(const std::vector<std::string>& names) {
    std::optional<std::string> chosen;
    float greatest = 0;
    for (const std::string& name : names) {
        if (const float number = versionNumber(name); number > greatest) {
            greatest = number;
            chosen = name;
        }
    }
    return chosen;
}

ConfigurationStore::ConfigurationStore(platform::RegistryFolders folders)
    : folders_(std::move(folders)) {}

void ConfigurationStore::LoadConfiguration(const MainWindowSettings& window) const {
    translatingErrors([&] {
        Loader loader(folders_, window);
        loader.Run();
        if (const std::string problems = loader.Problems(); !problems.empty()) {
            throw ConfigurationError(problems);
        }
    });
}

void ConfigurationStore::SaveConfiguration(const MainWindowSettings& window) const {
    if (!window.ConfigSaveEnabled) {
        return;
    }
    translatingErrors([&] {
        Registry registry(RegistryScope::CurrentUser, folders_);
        const bool userOpened = registry.OpenKey(kSettingsKey, true);
        if (userOpened) {
            const SignalProcessor& processor = window.processor;
            registry.WriteString("Station Name", window.chirpData.GetStationID());
            registry.WriteFloat("Rx Delay", processor.GetRxDelay());
            registry.WriteFloat("Rx Freq", processor.GetRxFrequency());
            registry.WriteInteger("Time Ref", processor.GetTimingMode());
            if (processor.GetTimingMode() == TimingPPS) {
                registry.WriteString("GPS Port", window.gps.GetPortName());
                registry.WriteInteger("RMC Offset", window.gps.GetNmeaOffset());
                registry.WriteBool("PPS Falling", processor.GetFallingEdgePPS());
            }
            if (window.chirpData.PeriodCount() > 0) {
                registry.WriteBinaryData("Sounder Periods",
                                         encodePeriods(window.chirpData.GetPeriods()));
            }
        }
        // An ordinary user cannot write the per-machine scope; that is no error.
        registry.SetScope(RegistryScope::LocalMachine);
        if (registry.OpenKey(kSettingsKey, true) && window.processor.IsLocked() &&
            isKeptRate(window.processor.GetSampleRate())) {
            registry.WriteFloat("Sample Rate", window.processor.GetSampleRate());
        }
        // The user's settings are lost when not saved: that is worth saying.
        if (!userOpened) {
            throw ConfigurationError(kCreateFailed);
        }
    });
}

bool ConfigurationStore::RemoveRegistryEntries() const {
    bool removed = true;
    Registry registry(RegistryScope::CurrentUser, folders_);
    for (const RegistryScope scope : {RegistryScope::CurrentUser, RegistryScope::LocalMachine}) {
        if (registry.GetScope() != scope) {
            registry.SetScope(scope);
        }
        // A file that cannot be read may hold the key, and cannot be changed either way.
        if (!registry.IsReadable() ||
            (registry.KeyExists(kSettingsKey) && !registry.DeleteKey(kSettingsKey))) {
            removed = false;
        }
        // Keys that still hold another version's settings stay.
        for (const std::string_view key : {kProductKey, kMakerKey}) {
            if (registry.OpenKey(key, false) && !registry.HasSubKeys()) {
                registry.DeleteKey(key);
            }
        }
    }
    return removed;
}

void ConfigurationStore::LoadAtStart(const MainWindowSettings& window) const {
    try {
        LoadConfiguration(window);
    } catch (const ConfigurationError& error) {
        window.owner.ShowMessage(std::string("Error reading configuration settings: ") +
                                 error.what());
    }
}

void ConfigurationStore::SaveAtClose(const MainWindowSettings& window) const {
    try {
        SaveConfiguration(window);
    } catch (const ConfigurationError& error) {
        window.owner.ShowMessage(std::string("Error writing configuration: ") + error.what());
    }
}

bool ConfigurationStore::CleanRegistry(const MainWindowSettings& window) const {
    if (!window.owner.AskYesNo("Are you sure you want to remove the Orvane registry entries?",
                               QuestionKind::Warning)) {
        return false;
    }
    window.ConfigSaveEnabled = false;
    window.owner.ShowMessage(RemoveRegistryEntries()
                                 ? "Registry entries removed. Orvane will now close"
                                 : "Some entries could NOT be removed. Orvane will now close");
    return true;
}

}  // namespace orvane

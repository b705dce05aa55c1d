#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chirpdata/period_matcher.h"
#include "dsp/signal_processor.h"
#include "platform/registry_file.h"
#include "timeref/gps_receiver.h"

namespace orvane {

// A settings value that cannot be read or written, or a settings file that is damaged. what()
// is the text to show after "Error reading configuration settings: " or "Error writing
// configuration: ", e.g. "Invalid data type for 'Rx Delay'".
class ConfigurationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class QuestionKind {
    Confirmation,  // a question box
    Warning,       // a warning box, for a question whose Yes cannot be undone
};

// What the store asks of the main window's face.
class ConfigurationOwner {
  public:
    // A message box with this text and an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // A box with this text and the buttons Yes and No; true only for Yes.
    virtual bool AskYesNo(const std::string& text, QuestionKind kind) = 0;
    // GPSValLbl ("GPS Invalid") is enabled only while the timing method is GPS.
    virtual void EnableGpsLabel(bool enabled) = 0;

  protected:
    ~ConfigurationOwner() = default;
};

// The main window as the store sees it: the objects that hold the settings, and the window's
// own two. The main window builds one over its members; tests build one over their own.
struct MainWindowSettings {
    SignalProcessor& processor;  // Rx Delay, Rx Freq, Time Ref, PPS Falling, Sample Rate
    ChirpGPS& gps;               // RMC Offset; GPS Port as saved
    ChirpData& chirpData;        // Station Name, Sounder Periods
    std::string& gpsPortName;    // GPS Port as loaded: the port opened at start in GPS mode
    bool& ConfigSaveEnabled;     // SaveConfiguration writes nothing while it is clear
    ConfigurationOwner& owner;
};

// Settings live in two registry scopes: the station's under the current user, and the sound
// card's measured sample rate under the local machine, since it belongs to the hardware.
inline constexpr std::string_view kMakerKey = "\\Software\\Veltrand";
inline constexpr std::string_view kProductKey = "\\Software\\Veltrand\\Orvane";
inline constexpr std::string_view kSettingsKey = "\\Software\\Veltrand\\Orvane\\1.0";

// The periods searched for when the settings hold none at all, s.
inline constexpr std::array<int, 8> kDefaultPeriods = {300, 314, 346, 450, 600, 720, 900, 1800};

// A measured sample rate is kept only strictly between these, frames/s: outside them the
// timing recovery has not settled on the card's real rate.
inline constexpr double kLowestKeptRate = 11000.0;
inline constexpr double kHighestKeptRate = 11050.0;

// Of the product key's subkeys, the older version to offer for import: the one whose name
// reads as the greatest number above 0, the first in `names` among equal numbers. A name is
// read as a decimal number from its start ("0.10" is 0.1, "1.5beta" is 1.5) in single
// precision; a name that does not start with one ("Beta", "Info", "nan") reads as 0 and is
// never offered. Nothing when no name reads above 0.
std::optional<std::string> ChooseOlderVersion(const std::vector<std::string>& names);

// Moves the settings between the objects that hold them and the registry.
//
// Values of kSettingsKey, read at start in this order and written at close:
//   "Station Name"    string    ChirpData station ID (cut to 19 characters)
//   "Rx Delay"        float     receiver delay, ms
//   "Rx Freq"         float     receive frequency, kHz
//   "Time Ref"        integer   timing mode 0, 1 or 2; only its low byte is read, and a
//                               byte above 2 is no mode and is ignored
//   "RMC Offset"      integer   NMEA offset, s
//   "GPS Port"        string    serial port name
//   "PPS Falling"     Boolean   the PPS is taken on its falling edge
//   "Sounder Periods" binary    signed 32-bit periods, ascending
//   "Sample Rate"     float     per machine: the measured rate, frames/s
// The three GPS values are written only in GPS (PPS) mode, the periods only when there are
// any, the rate only while the clock is locked and strictly inside (kLowestKeptRate,
// kHighestKeptRate); a value not written is left as it stands. A non-finite delay or
// frequency, or a stored rate outside that range, is ignored at start.
// A float is 8 bytes holding an IEEE-754 double, a Boolean an integer 0 or 1, every number
// least significant byte first.
class ConfigurationStore {
  public:
    explicit ConfigurationStore(
        platform::RegistryFolders folders = platform::RegistryFolders::FromEnvironment());

    // At start, after every object has its built-in defaults. On the first start of this
    // version offers to import the newest older version's settings (both scopes). Applies
    // each value at once; a value absent leaves its default, and absent periods give
    // kDefaultPeriods. A value of the wrong type or size is passed over and the others are
    // read, so that the save at close does not put defaults over them; ConfigurationError
    // then names each such value once all is read. A settings key that
    // can neither be made nor read is shown as "Orvane couldn't create it's registry key";
    // the periods then stay empty and the sample rate is still read. A settings file that is
    // damaged (cut off, badly edited) throws ConfigurationError with the damage once all
    // that could be read is applied; what stood in its broken part is not there to apply.
    // A file with a damaged part or an unusable value is copied beside itself first (name
    // ending ".damaged"), since the next save rewrites it, and the message says where.
    void LoadConfiguration(const MainWindowSettings& window) const;
    // At close: nothing while ConfigSaveEnabled is clear. A write that fails throws
    // ConfigurationError at that value; the file is whole and keeps every value written
    // before it. A settings key that cannot be made throws "Orvane couldn't create it's
    // registry key" after the rate is saved. A per-machine scope that cannot be written is
    // passed over in silence.
    void SaveConfiguration(const MainWindowSettings& window) const;
    // Deletes this version's settings key in both scopes, then the product and maker keys
    // when nothing is left below them; older versions' keys stay. True when every settings
    // key that existed was deleted.
    bool RemoveRegistryEntries() const;

    // FormCreate's load: a ConfigurationError is shown as "Error reading configuration
    // settings: " and its text, and start-up goes on with whatever was loaded.
    void LoadAtStart(const MainWindowSettings& window) const;
    // FormClose's save: a ConfigurationError is shown as "Error writing configuration: " and
    // its text; closing goes on.
    void SaveAtClose(const MainWindowSettings& window) const;
    // The "&Clean Registry" command (CleanRegistry1Click): asks first; on Yes clears
    // ConfigSaveEnabled, removes the entries and says whether all went. Returns true when the
    // main window must now close.
    bool CleanRegistry(const MainWindowSettings& window) const;

  private:
    platform::RegistryFolders folders_;
};

}  // namespace orvane

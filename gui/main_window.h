#pragma once

#include <QMainWindow>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/message_boxes.h"
#include "network/network_reporter.h"
#include "network/network_settings.h"
#include "network/publisher.h"
#include "platform/registry_file.h"
#include "platform/wave_device.h"
#include "platform/wave_in_driver.h"
#include "station/capture_ring.h"
#include "station/capture_watch.h"
#include "station/configuration_store.h"
#include "station/fine_time_log.h"
#include "station/station.h"

class QCloseEvent;
class QLabel;
class QPaintEvent;
class QShowEvent;

namespace Ui {
class TChirpForm;
}

namespace orvane {

class TAboutForm;
class TConfigDlg;
class TDetectForm;
class TParamForm;
class TPeriodDlg;
class TSlowDlg;
class TStatsForm;
class TWFDlg;

// The boxes and pages the main window shows. Tests replace it so that no box waits for a user.
class ChirpFormDialogs : public MessageBoxes {
  public:
    // A box with Yes and No; true only for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text, QuestionKind kind);
    // The help pages in the desktop's browser; false when they cannot be shown.
    virtual bool OpenHelp(const QUrl& page);
};

// The windows created after the main window, in the order the program creates them. Any may
// be missing (tests): its menu item then does nothing.
struct ChirpFormWindows {
    TConfigDlg* configDlg = nullptr;
    TStatsForm* statsForm = nullptr;
    TDetectForm* detectForm = nullptr;
    TWFDlg* wfDlg = nullptr;
    TPeriodDlg* periodDlg = nullptr;
    TParamForm* paramForm = nullptr;
    TAboutForm* aboutForm = nullptr;
    TSlowDlg* slowDlg = nullptr;
};

// How the program was started.
struct ChirpFormOptions {
    // Where the audio comes from; the system's default input when not set.
    std::function<std::unique_ptr<platform::WaveDevice>()> makeDevice;
    // Sounders.txt files tried in order; the first that reads is the database.
    std::vector<std::string> sounderFiles;
    platform::RegistryFolders folders = platform::RegistryFolders::FromEnvironment();
    // The help pages' contents.
    std::string helpFile;
    // The clock's second of the day once the settings are loaded, for a replayed recording
    // timed by the tone or by nothing.
    std::optional<int> startSecond;
    // A replayed recording carries no NMEA: its PPS pulses are taken as coming from a valid fix.
    bool trustPulses = false;
    // Close the window when a replayed recording ends.
    bool quitAtEnd = false;
    // Message boxes when not set.
    std::shared_ptr<ChirpFormDialogs> dialogs;
};

// The main window: starts the station and the capture ring, turns every full audio buffer into
// processing, detect-log lines and status displays, and takes the receive frequency and the
// clock from the user; a sound card that goes away is logged and reopened on a timer. Its
// logic lives in Station, CaptureRing, CaptureWatch and ConfigurationStore; this class wires
// them to its controls, timers and the other windows.
class TChirpForm : public QMainWindow,
                   private CaptureRingOwner,
                   private ConfigurationOwner,
                   private StationListener {
    Q_OBJECT

  public:
    static constexpr int kFeedCapacity = Station::kFeedCapacity;

    // Runs FormCreate: no other window exists yet.
    explicit TChirpForm(ChirpFormOptions options, QWidget* parent = nullptr);
    ~TChirpForm() override;

    // The windows created after this one, before it is shown: the menus show them, the detect
    // log receives the lines, the waterfalls the feed entries, the statistics window the
    // changes, and the overload dialog restarts capture.
    void AttachWindows(const ChirpFormWindows& windows);

    // The meters' positions: 10 log10(level) + 64 and timing level x 64, cut toward zero and
    // held within the gauges' 0 to 64 (a level of 0 shows an empty bar).
    static int SignalMeterPosition(float signalLevel);
    static int TimingMeterPosition(float timingLevel);

    // One wave input notice, handled on this window's thread.
    void WaveNotice(const platform::WaveNotice& notice);
    void BufferDone(platform::WaveHeader* header);
    // The per-buffer update with the number of feed entries the processor wrote.
    void UpdateAfterBuffer(int feedCount);

    // Times every detection on the fine path too and logs the times to `path` (JSON Lines),
    // beside the detect log; what went wrong opening it, or an empty text.
    std::string StartFineLog(const std::string& path);

    SignalProcessor& Processor() { return station_.Processor(); }
    DetectQueue& Queue() { return station_.Queue(); }
    ChirpData& Data() { return station_.Data(); }
    const ChirpDB& DB() const { return station_.DB(); }
    ChirpGPS& GPS() { return station_.GPS(); }
    const ChirpGPS& GPS() const { return station_.GPS(); }
    StatsTable& Stats() { return station_.Stats(); }
    const StatsTable& Stats() const { return station_.Stats(); }
    std::shared_ptr<ChirpFormDialogs> Dialogs() const { return dialogs_; }
    const CaptureRing& Ring() const { return *ring_; }
    const CaptureWatch& Watch() const { return *watch_; }
    // Audio the wave input dropped for want of a queued buffer, since the form was made.
    std::uint64_t GetDroppedFrames() const { return waveIn_ ? waveIn_->GetDroppedFrames() : 0; }
    float GetProcessingLoad() const { return processingLoad; }
    bool IsConfigSaveEnabled() const { return ConfigSaveEnabled; }

    // A stop asked by the system or by Ctrl+C: the program must end after one attempt to save,
    // whatever box is open. Open boxes are dismissed, and what they and the close have to say
    // goes to standard error instead of a box that would wait for nobody.
    void CloseOnRequest();
    // Whether such a close had something to report (the settings could not be saved).
    bool ReportedOnRequest() const { return reportedOnRequest_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void RefreshStatus();
    // After the watch acted: a lost input shows at once (lock line, labels) and the GPS is
    // polled on a timer while no audio comes to poll it after.
    void FollowWatch();
    void WatchTick();
    void PollWithoutAudio();
    // The GPS port is also read as soon as bytes arrive, so that each sentence's arrival is
    // known to a millisecond rather than to a buffer. Watches whichever port is open now; a
    // read that finds nothing (a device gone) stops the watch until the next buffer.
    void WatchGpsPort();
    void GpsBytesArrived();

    void FreqBoxKeyPress();
    void HourBoxChange(int value);
    void MinBoxChange(int value);
    void SecBoxChange(int value);
    void Exit1Click();
    void CleanRegistry1Click();
    void DetectLog1Click();
    void Contents1Click();
    void N1Click();

    // Publishing to a network of stations, as the settings say: stopped, and started again
    // when on. The status bar says how it goes while it is on.
    void StartPublishing(const network::NetworkSettings& settings);
    void ShowNetworkState();
    void Network1Click();

    MainWindowSettings Settings();
    static void BringUp(QWidget* window);

    // CaptureRingOwner, ConfigurationOwner and StationListener.
  public:
    void EnableGpsLabel(bool enabled) override;

  private:
    void ShowMessage(const std::string& text) override;
    void ReportOnRequest(const std::string& text);
    void AddLine(const std::string& line) override;
    void OnDetection(const DetectionLine& detection) override;
    void OnFeed(std::span<const PowerSample> feed) override;
    void OnStatisticsChanged() override;
    void ResetTiming() override;
    void ShowBacklog(int maxBacklog) override;
    void ShowSlowDialog() override;
    bool AskYesNo(const std::string& text, QuestionKind kind) override;

    std::unique_ptr<Ui::TChirpForm> ui_;
    ChirpFormOptions options_;
    std::shared_ptr<ChirpFormDialogs> dialogs_;
    ConfigurationStore store_;

    // The processing objects; FormCreate reads the database and the settings into them.
    Station station_;
    FineTimeLog fineLog_;

    std::string gpsPortName;
    bool ConfigSaveEnabled = true;
    float processingLoad = 0;  // smoothed % of a 92 ms buffer spent processing
    bool formShown_ = false;
    bool closingOnRequest_ = false;
    bool reportedOnRequest_ = false;

    // Declared last so that the device is closed before anything it reports to goes.
    std::unique_ptr<platform::WaveInDriver> waveIn_;
    std::unique_ptr<CaptureRing> ring_;
    std::unique_ptr<CaptureWatch> watch_;
    // A sound card is watched for and reopened when lost; a replayed recording (whose pulses
    // are trusted) is not, as its silence is what was recorded and reopening would replay it
    // from the start.
    bool watching_ = true;
    // Notices the device's thread passed on: the watch's sign that the device delivers.
    std::atomic<std::uint64_t> notices_{0};
    QTimer watchTimer_;
    QTimer gpsTimer_;
    std::unique_ptr<QSocketNotifier> gpsNotifier_;

    ChirpFormWindows windows_;

    std::unique_ptr<network::Publisher> publisher_;  // while publishing
    std::unique_ptr<network::NetworkReporter> reporter_;
    QLabel* networkLabel_ = nullptr;  // in the status bar, made when publishing starts
    QString networkNotice_;           // the publisher's latest notice
    QTimer networkTimer_;
};

}  // namespace orvane

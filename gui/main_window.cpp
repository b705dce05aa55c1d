/*
 * The main window of the monitor. Its constructor builds a fixed-size form and wires menus, spin
 * boxes and timers, then FormCreate loads the sounder list, settings, GPS port, clock and network
 * publishing, and opens the capture ring on a device from the options. The driver's notices are
 * queued onto this window's thread; each data buffer goes through BufferDone into the station, and
 * UpdateAfterBuffer then refreshes the gauges and feeds the network reporter. While watching is
 * on, a lost audio stream switches GPS polling to a 100 ms timer. The other windows arrive later
 * through AttachWindows, and a null pointer among them is tolerated. Closing the window stops
 * timers, closes devices and saves the settings.
 */
#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QRegion>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "gui/about_box.h"
#include "gui/detect_log_window.h"
#include "gui/error_display.h"
#include "gui/network_dialog.h"
#include "gui/overload_dialog.h"
#include "gui/sounder_periods_dialog.h"
#include "gui/station_parameters_dialog.h"
#include "gui/statistics_window.h"
#include "gui/timing_source_dialog.h"
#include "gui/waterfall_dialog.h"
#include "platform/system_clock.h"
#include "platform/wave_in_portaudio.h"
#include "station/number_format.h"
#include "ui_main_window.h"

namespace orvane {

namespace {

// Full scale of both gauges.
constexpr int kMeterTop = 64;

// Cuts toward zero within the gauge's range. A level of 0 gives -infinity, an empty bar; so
// does anything that is no number at all.
int MeterPosition(double value) {
    // Catches zero, negatives, -infinity and NaN in one test, since every comparison with NaN is
    // false.
    if (!(value > 0)) {
        return 0;
    }
    // 70.3 is capped at 64, and 12.9 is cut to 12.
    return static_cast<int>(std::min(value, static_cast<double>(kMeterTop)));
}

// Recolours the palette's Window role; the clip lamps are shown this way, red for a clip and white
// otherwise.
void SetFill(QWidget* shape, const QColor& colour) {
    QPalette palette = shape->palette();
    palette.setColor(QPalette::Window, colour);
    shape->setPalette(palette);
}

}  // namespace

// Modal: exec() blocks until the box closes, and only the Yes button gives true.
bool ChirpFormDialogs::AskYesNo(QWidget* parent, const QString& text, QuestionKind kind) {
    const auto icon = kind == QuestionKind::Warning ? QMessageBox::Warning : QMessageBox::Question;
    QMessageBox box(icon, QStringLiteral("Orvane"), text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    return box.exec() == QMessageBox::Yes;
}

// Returns false when the desktop cannot open the page; Contents1Click reports that case.
bool ChirpFormDialogs::OpenHelp(const QUrl& page) {
    return QDesktopServices::openUrl(page);
}

// dialogs_ and store_ read options_, so options_ must be declared before them for its moved-in
// value to be there. station_ reports back to this window as its listener.
TChirpForm::TChirpForm(ChirpFormOptions options, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TChirpForm>()),
      options_(std::move(options)),
      dialogs_(options_.dialogs ? options_.dialogs : std::make_shared<ChirpFormDialogs>()),
      store_(options_.folders),
      station_(static_cast<StationListener&>(*this)) {
    ui_->setupUi(this);
    // The flags leave out a maximise button, and the size is fixed.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    ui_->StatusPanel->setFixedSize(500, 110);
    // The height adds the menu bar; ShowNetworkState adds the status bar's height once the bar is
    // shown.
    setFixedSize(500, 110 + menuBar()->sizeHint().height());
    for (QWidget* lamp : {ui_->LClipLt, ui_->RClipLt}) {
        lamp->setMask(QRegion(lamp->rect(), QRegion::Ellipse));
    }
    // The clock is set with the buttons and arrow keys only.
    for (QSpinBox* box : {ui_->HourBox, ui_->MinBox, ui_->SecBox}) {
        // Typing cannot change the clock, so each change arrives through valueChanged and is sent
        // to the processor.
        box->findChild<QLineEdit*>()->setReadOnly(true);
    }

    // Guarded, because TextToFloat throws for text that is not a number.
    connect(ui_->FreqBox, &QLineEdit::returnPressed, this,
            Guarded(this, &TChirpForm::FreqBoxKeyPress));
    connect(ui_->HourBox, &QSpinBox::valueChanged, this, &TChirpForm::HourBoxChange);
    connect(ui_->MinBox, &QSpinBox::valueChanged, this, &TChirpForm::MinBoxChange);
    connect(ui_->SecBox, &QSpinBox::valueChanged, this, &TChirpForm::SecBoxChange);
    connect(ui_->Exit1, &QAction::triggered, this, &TChirpForm::Exit1Click);
    connect(ui_->CleanRegistry1, &QAction::triggered, this,
            Guarded(this, &TChirpForm::CleanRegistry1Click));
    connect(ui_->DetectLog1, &QAction::triggered, this, &TChirpForm::DetectLog1Click);
    connect(ui_->Contents1, &QAction::triggered, this, &TChirpForm::Contents1Click);
    connect(ui_->N1, &QAction::triggered, this, &TChirpForm::N1Click);
    connect(ui_->Timingsource1, &QAction::triggered, this, [this] { BringUp(windows_.configDlg); });
    connect(ui_->SounderPeriods1, &QAction::triggered, this,
            [this] { BringUp(windows_.periodDlg); });
    connect(ui_->Parameters1, &QAction::triggered, this, [this] { BringUp(windows_.paramForm); });
    connect(ui_->Statistics1, &QAction::triggered, this, [this] { BringUp(windows_.statsForm); });
    connect(ui_->Waterfall1, &QAction::triggered, this, [this] { BringUp(windows_.wfDlg); });
    connect(&watchTimer_, &QTimer::timeout, this, Guarded(this, &TChirpForm::WatchTick));
    connect(&gpsTimer_, &QTimer::timeout, this, Guarded(this, &TChirpForm::PollWithoutAudio));
    connect(&networkTimer_, &QTimer::timeout, this, &TChirpForm::ShowNetworkState);
    auto* network = new QAction(QStringLiteral("&Network..."), this);
    const QList<QAction*> setup = ui_->Setup1->actions();
    // Puts Network just after Parameters. If Parameters is the last item, value() returns null and
    // the action is appended. If Parameters is missing, indexOf gives -1, so the index is 0 and
    // the action goes first.
    ui_->Setup1->insertAction(setup.value(setup.indexOf(ui_->Parameters1) + 1), network);
    connect(network, &QAction::triggered, this, &TChirpForm::Network1Click);

    // Runs after every connection has been made, so anything FormCreate changes already reaches
    // its handlers.
    FormCreate();
}

TChirpForm::~TChirpForm() = default;

// Replaces the whole set. The detect window reads the frequency and lock state from the processor
// at the moment logging starts.
void TChirpForm::AttachWindows(const ChirpFormWindows& windows) {
    windows_ = windows;
    if (windows_.detectForm != nullptr) {
        windows_.detectForm->SetReceiverState([this] {
            return ReceiverState{station_.Processor().GetRxFrequency(),
                                 station_.Processor().IsLocked()};
        });
    }
    if (windows_.slowDlg != nullptr) {
        // Accepting the slow-processing dialog asks the ring to try capturing again.
        connect(windows_.slowDlg, &QDialog::accepted, this, [this] { ring_->Retry(); });
    }
}

// A level of 1 gives 64 (full), 0.1 gives -10+64 = 54, and 1e-7 gives -6, shown as empty.
int TChirpForm::SignalMeterPosition(float signalLevel) {
    return MeterPosition(10 * std::log10(static_cast<double>(signalLevel)) + 64);
}

// 0.5 gives 32; a level of 1 or more fills the gauge.
int TChirpForm::TimingMeterPosition(float timingLevel) {
    return MeterPosition(static_cast<double>(timingLevel) * kMeterTop);
}

void TChirpForm::FormCreate() {
    move(0, 0);

    SignalProcessor& processor = station_.Processor();
    // Set to 0 before the stored settings load, so a value loaded at start replaces it.
    processor.SetRxFrequency(0);
    // The first list that loads ends the search. A failure with no reason passes silently to the
    // next path; one with a reason is shown first.
    for (const std::string& path : options_.sounderFiles) {
        std::string why;
        if (station_.DB().Load(path, &why)) {
            break;
        }
        if (!why.empty()) {
            ShowMessage("Cannot use the sounder list " + path + ": " + why);
        }
    }
    // Set before LoadAtStart, which receives it through Settings().
    gpsPortName = "COM1";

    store_.LoadAtStart(Settings());

    // The port opens only in PPS timing, and never for a recording. A failure is only reported,
    // and start-up carries on.
    if (processor.GetTimingMode() == TimingPPS && !options_.trustPulses &&
        !station_.GPS().Open(gpsPortName)) {
        ShowMessage("Error opening serial port (" + gpsPortName + ")");
    }
    // Watching for lost audio is off for recordings, whose end is normal.
    watching_ = !options_.trustPulses;
    if (options_.trustPulses) {
        station_.TrustPulses();
        station_.GPS().SetPortName(gpsPortName);
    }
    if (options_.startSecond) {
        // Set after the settings load.
        station_.SetClock(*options_.startSecond);
    }
    StartPublishing(network::LoadNetworkSettings(options_.folders));

    // Shows up to 15 significant digits of the frequency as loaded.
    ui_->FreqBox->setText(QString::fromStdString(FormatGeneral(processor.GetRxFrequency(), 15)));

    auto device =
        options_.makeDevice ? options_.makeDevice() : std::make_unique<platform::PortAudioDevice>();
    // The driver, ring and watch are built in this order, and each holds a reference to the one
    // before it.
    waveIn_ = std::make_unique<platform::WaveInDriver>(std::move(device));
    ring_ = std::make_unique<CaptureRing>(*waveIn_, static_cast<CaptureRingOwner&>(*this));
    watch_ = std::make_unique<CaptureWatch>(*ring_, static_cast<CaptureRingOwner&>(*this), [] {
        UtcStamp stamp;
        GetUtcStamp(stamp);
        return stamp;
    });
    // The driver's thread only passes the notice on; it is handled on this window's thread.
    ring_->Open([this](const platform::WaveNotice& notice) {
        // Relaxed ordering is enough for a count of notices; WatchTick reads it as evidence that
        // the driver is still talking.
        notices_.fetch_add(1, std::memory_order_relaxed);
        // The notice is captured by value, because the queued call runs later on this window's
        // thread.
        QMetaObject::invokeMethod(
            this, [this, notice] { WaveNotice(notice); }, Qt::QueuedConnection);
    });
}

void TChirpForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Shown once: the window is never hidden, only minimised and restored.
    if (!formShown_) {
        // Guards against a restore from minimised starting capture a second time.
        formShown_ = true;
        FormShow();
    }
}

void TChirpForm::FormShow() {
    // No buffers are captured before the window first appears.
    ring_->StartCapture();
    if (watching_) {
        // kTickSeconds is converted to the milliseconds that QTimer takes.
        watchTimer_.start(CaptureWatch::kTickSeconds * 1000);
    }
    // The first detect-log line records the receive frequency as loaded.
    AddLine(BufferUpdate::FrequencyLine(station_.Processor().GetRxFrequency()));
}

void TChirpForm::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TChirpForm::FormClose() {
    // The timers and notifier stop before the ring and port close, so nothing polls a closed port;
    // the settings are saved last.
    watchTimer_.stop();
    gpsTimer_.stop();
    gpsNotifier_.reset();
    ring_->Close();
    station_.GPS().Close();
    store_.SaveAtClose(Settings());
}

void TChirpForm::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    // The divider below the status panel, in the client area under the menu bar.
    const QRect client = centralWidget()->geometry();
    const int panelHeight = ui_->StatusPanel->height();
    // The line sits midway between the panel's bottom and the client area's bottom: with top 20,
    // height 110 and panel 100, y is 20+100+5 = 125.
    const int y = client.top() + panelHeight + (client.height() - panelHeight) / 2;
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawLine(0, y, width(), y);
}

void TChirpForm::WaveNotice(const platform::WaveNotice& notice) {
    switch (notice.message) {
        case platform::WaveMessage::Data:
            BufferDone(notice.header);
            break;
        case platform::WaveMessage::Lost:
            ring_->AudioLost();
            break;
        case platform::WaveMessage::End:
            watch_->RecordingEnded();
            if (options_.quitAtEnd) {
                // Closing here runs FormClose, which saves the settings as Exit does.
                close();
            }
            break;
        case platform::WaveMessage::Error:
            // Without watching, the error goes to the ring's own report.
            if (!watching_) {
                ring_->ReportWaveError("waveIn: ", notice.error);
                break;
            }
            // No box: nobody may be there to close it, and the watch logs the loss.
            watch_->DeviceFailed(notice.error);
            FollowWatch();
            break;
    }
}

void TChirpForm::WatchTick() {
    // Tick gets the running total of driver notices plus dropped frames.
    watch_->Tick(notices_.load(std::memory_order_relaxed) + GetDroppedFrames());
    FollowWatch();
}

void TChirpForm::FollowWatch() {
    // Audio is flowing, so buffers drive GPS polling again and the timer stops.
    if (!watch_->IsLost()) {
        gpsTimer_.stop();
        return;
    }
    // Only the first tick after the loss starts the timer; later calls leave it running.
    if (!gpsTimer_.isActive()) {
        // The lock line for the reset timing and the labels, with no buffer to bring them.
        UpdateAfterBuffer(0);
        // About as often as buffers came.
        gpsTimer_.start(100);
    }
}

void TChirpForm::PollWithoutAudio() {
    station_.GPS().Poll();
    WatchGpsPort();
    RefreshStatus();
}

void TChirpForm::BufferDone(platform::WaveHeader* header) {
    const int cur = ring_->TakeBuffer(header);
    // A negative index means the ring has no buffer to process for this header.
    if (cur < 0) {
        return;
    }
    if (watching_) {
        const bool heard = watch_->BufferTaken(ring_->GetFrames(cur), ring_->GetFrameCount(cur));
        FollowWatch();
        // A buffer the watch did not count as heard is left unprocessed.
        if (!heard) {
            return;
        }
    }
    const int frameCount = ring_->GetFrameCount(cur);
    // The arrival time, with the station's frame total as it will be after this buffer.
    station_.AudioArrived(ring_->GetHeader(cur).arrival, station_.FramesTaken() + frameCount);
    const std::uint32_t before = platform::GetTickCount();
    const int feedCount = station_.Process(ring_->GetFrames(cur), frameCount);
    const std::uint32_t after = platform::GetTickCount();
    // A count that wrapped between the readings says nothing about this buffer.
    if (after >= before) {
        // Exponential smoothing: a steady 46 ms per buffer (before 1000, after 1046) settles at
        // 46*100/92 = 50.
        processingLoad =
            static_cast<float>(processingLoad * 0.97 + (after - before) * 0.03 * 100 / 92);
    }
    ui_->SPTLbl->setText(QString::fromStdString(FormatFloat("0", processingLoad)));
    UpdateAfterBuffer(feedCount);
    // GPS is polled after each buffer only when the ring's FinishBuffer says so.
    if (ring_->FinishBuffer(cur)) {
        station_.GPS().Poll();
        WatchGpsPort();
    }
}

void TChirpForm::WatchGpsPort() {
    const int handle = station_.GPS().PortHandle();
    // With no open port there is nothing to watch, so the notifier is dropped.
    if (handle < 0) {
        gpsNotifier_.reset();
        return;
    }
    // A new notifier is made only when the port's handle has changed.
    if (!gpsNotifier_ || gpsNotifier_->socket() != handle) {
        gpsNotifier_ = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read);
        connect(gpsNotifier_.get(), &QSocketNotifier::activated, this,
                Guarded(this, &TChirpForm::GpsBytesArrived));
    }
    gpsNotifier_->setEnabled(true);
}

void TChirpForm::GpsBytesArrived() {
    // A poll that reads nothing turns the notifier off; the next WatchGpsPort turns it back on.
    if (station_.GPS().Poll() == 0 && gpsNotifier_) {
        gpsNotifier_->setEnabled(false);
    }
}

void TChirpForm::UpdateAfterBuffer(int feedCount) {
    // A feedCount of 0 updates the station with nothing fed, as FollowWatch does when audio is
    // lost.
    station_.Update(feedCount);
    RefreshStatus();
    if (reporter_) {
        reporter_->OnBlock(network::CurrentState(station_.Processor(), options_.trustPulses,
                                                 station_.GPS().IsValid()));
    }
}

void TChirpForm::StartPublishing(const network::NetworkSettings& settings) {
    networkTimer_.stop();
    // The reporter holds a reference to *publisher_, so it is released first.
    reporter_.reset();
    publisher_.reset();
    networkNotice_.clear();
    if (settings.publish && settings.broker.Enabled()) {
        network::BrokerSettings broker = settings.broker;
        // The broker is told the station identity derived from the settings and the station data.
        broker.stationId = PublishingStationId(settings, station_.Data().GetStationID());
        if (broker.user.empty() && broker.certFile.empty()) {
            // With neither a user nor a certificate, the station's identity serves as the user
            // name.
            broker.user = broker.stationId;
        }
        publisher_ = std::make_unique<network::Publisher>(broker);
        if (const std::string error = publisher_->Start(); !error.empty()) {
            publisher_.reset();
            // The publisher is dropped, and the notice keeps the reason for the status bar.
            networkNotice_ = QString::fromStdString("Network: not publishing: " + error);
        } else {
            reporter_ = std::make_unique<network::NetworkReporter>(*publisher_, broker.stationId,
                                                                   network::TodayUtc());
            // The status line is refreshed once a second while publishing.
            networkTimer_.start(1000);
        }
    }
    ShowNetworkState();
}

void TChirpForm::ShowNetworkState() {
    // Decided before new notices are taken. The label is created once, on the first call that has
    // something to show.
    const bool shown = publisher_ != nullptr || !networkNotice_.isEmpty();
    if (publisher_) {
        // Only the latest notice is kept.
        for (const std::string& notice : publisher_->TakeNotices()) {
            networkNotice_ = QString::fromStdString(notice);
        }
    }
    if (shown && networkLabel_ == nullptr) {
        networkLabel_ = new QLabel(this);
        statusBar()->addWidget(networkLabel_, 1);
        statusBar()->setSizeGripEnabled(false);
    }
    if (networkLabel_ != nullptr) {
        statusBar()->setVisible(shown);
        QString text = networkNotice_;
        if (publisher_) {
            const long backlog = publisher_->Backlog();
            // An unreachable broker comes first, then a backlog ("sending, 3 messages waiting"),
            // then "all delivered" when the backlog is 0.
            text =
                !publisher_->Connected()
                    ? QStringLiteral("Network: broker unreachable, %1 messages kept").arg(backlog)
                : backlog > 0 ? QStringLiteral("Network: sending, %1 messages waiting").arg(backlog)
                              : QStringLiteral("Network: all delivered");
        }
        networkLabel_->setText(text);
        networkLabel_->setToolTip(networkNotice_);
    }
    const int bar = shown && networkLabel_ != nullptr ? statusBar()->sizeHint().height() : 0;
    // The window grows by the status bar's height only while the bar is shown.
    setFixedSize(500, 110 + menuBar()->sizeHint().height() + bar);
}

void TChirpForm::Network1Click() {
    // One dialog, a child of this window, is reused on every later click.
    auto* dialog = findChild<NetworkDialog*>();
    if (dialog == nullptr) {
        dialog = new NetworkDialog(
            options_.folders, [this] { return station_.Data().GetStationID(); },
            [this](const network::NetworkSettings& settings) { StartPublishing(settings); }, this);
    }
    BringUp(dialog);
}

void TChirpForm::OnFeed(std::span<const PowerSample> feed) {
    if (windows_.wfDlg != nullptr) {
        // The waterfall sees the power samples only when the waterfall window is attached.
        windows_.wfDlg->FeedWaterfalls(feed);
    }
}

void TChirpForm::OnStatisticsChanged() {
    if (windows_.statsForm != nullptr) {
        windows_.statsForm->ShowTable();
    }
}

void TChirpForm::RefreshStatus() {
    SignalProcessor& p = station_.Processor();
    ui_->SMeter->setValue(SignalMeterPosition(p.GetSignalLevel()));
    // TakeAudioClip and TakeTimingClip both report a clip once, so a lamp stays red only while
    // clips keep coming.
    SetFill(ui_->LClipLt, p.TakeAudioClip() ? Qt::red : Qt::white);
    ui_->TimeSMeter->setValue(TimingMeterPosition(p.GetTimingLevel()));
    SetFill(ui_->RClipLt, p.TakeTimingClip() ? Qt::red : Qt::white);
    ui_->EdgesLabel->setText(QString::number(p.GetEdgeCount()));
    ui_->PELabel->setText(QString::fromStdString(FormatFloat("0.00", p.GetPhaseError() * 500)));
    ui_->RateLabel->setText(QString::fromStdString(FormatFloat("0000.000", p.GetSampleRate())));
    ui_->LockLabel->setEnabled(p.IsLocked());
    // setValue emits valueChanged only when the value differs; that sends the value back through
    // HourBoxChange, MinBoxChange and SecBoxChange to the processor.
    ui_->HourBox->setValue(p.GetHours());
    ui_->MinBox->setValue(p.GetMinutes());
    ui_->SecBox->setValue(p.GetSeconds());
    const bool valid = station_.GPS().IsValid();
    QPalette palette = ui_->GPSValLbl->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, valid ? Qt::green : Qt::red);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, valid ? Qt::green : Qt::red);
    ui_->GPSValLbl->setPalette(palette);
    ui_->GPSValLbl->setText(valid ? QStringLiteral("GPS Valid") : QStringLiteral("GPS Invalid"));
    ui_->AvgPELbl->setText(QString::number(p.GetLockCount()));
}

void TChirpForm::FreqBoxKeyPress() {
    // Enter with unchanged text is ignored, so the frequency line is not logged twice.
    if (!ui_->FreqBox->isModified()) {
        return;
    }
    // An unconvertible text throws here, before anything has changed.
    const double value = TextToFloat(ui_->FreqBox->text().toStdString());
    // The flag is cleared only after a successful conversion; a bad text stays marked as edited.
    ui_->FreqBox->setModified(false);
    // The new frequency is logged before the processor changes to it.
    AddLine(BufferUpdate::FrequencyLine(value));
    station_.Processor().SetRxFrequency(value);
}

void TChirpForm::HourBoxChange(int value) {
    station_.Processor().SetHours(value);
}

void TChirpForm::MinBoxChange(int value) {
    station_.Processor().SetMinutes(value);
}

void TChirpForm::SecBoxChange(int value) {
    station_.Processor().SetSeconds(value);
}

void TChirpForm::Exit1Click() {
    close();
}

void TChirpForm::CleanRegistry1Click() {
    // The window closes only when cleaning the stored settings succeeds.
    if (store_.CleanRegistry(Settings())) {
        close();
    }
}

void TChirpForm::DetectLog1Click() {
    BringUp(windows_.detectForm);
}

void TChirpForm::Contents1Click() {
    const QString path = QString::fromStdString(options_.helpFile);
    if (!dialogs_->OpenHelp(QUrl::fromLocalFile(path))) {
        ShowMessage("Cannot show the help file " + options_.helpFile);
    }
}

void TChirpForm::N1Click() {
    BringUp(windows_.aboutForm);
}

MainWindowSettings TChirpForm::Settings() {
    // Bundles the processor, GPS, station data, port name, save switch and this window for the
    // settings store's load, save and clean.
    return MainWindowSettings{station_.Processor(), station_.GPS(),    station_.Data(),
                              gpsPortName,          ConfigSaveEnabled, *this};
}

void TChirpForm::BringUp(QWidget* window) {
    // A window that was never attached is simply not shown.
    if (window == nullptr) {
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void TChirpForm::CloseOnRequest() {
    // Set first, so any message raised while closing goes to standard error instead of a box.
    closingOnRequest_ = true;
    // A close under way (Exit chosen, its save failed) may be waiting in a box: let it go on.
    for (int box = 0; box < 16; ++box) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            break;
        }
        if (const auto* message = qobject_cast<QMessageBox*>(modal)) {
            // A message box's text is written out and marks the run as a failure for Run's exit
            // status.
            ReportOnRequest(message->text().toStdString());
        }
        modal->close();
    }
    // Runs FormClose, which saves the settings.
    close();
}

void TChirpForm::ReportOnRequest(const std::string& text) {
    std::fprintf(stderr, "orvane: %s\n", text.c_str());
    reportedOnRequest_ = true;
}

void TChirpForm::ShowMessage(const std::string& text) {
    // While closing on request, nobody may be there to answer a box.
    if (closingOnRequest_) {
        ReportOnRequest(text);
        return;
    }
    dialogs_->ShowMessage(this, QString::fromStdString(text));
}

void TChirpForm::AddLine(const std::string& line) {
    // Without a detect window, the line is dropped.
    if (windows_.detectForm != nullptr) {
        windows_.detectForm->AddLine(line);
    }
}

std::string TChirpForm::StartFineLog(const std::string& path) {
    // Fine timing is turned on even when opening the file then fails; the text says what went
    // wrong.
    station_.EnableFineTiming();
    return fineLog_.Open(path);
}

// A station runs unattended: a fine log that cannot be written is given up with a warning in
// the detect log, as the detect log's own file is.
void TChirpForm::OnDetection(const DetectionLine& detection) {
    // The error is turned into a "Warning: " line in the detect log.
    if (const std::string error = fineLog_.Write(detection); !error.empty()) {
        AddLine("Warning: " + error);
    }
    if (reporter_) {
        // Published with the receive frequency at the moment of detection.
        reporter_->OnDetection(detection, station_.Processor().GetRxFrequency());
    }
}

void TChirpForm::ResetTiming() {
    station_.Processor().ResetTiming();
}

void TChirpForm::ShowBacklog(int maxBacklog) {
    // Shows the deepest backlog the ring reports.
    ui_->BufsLbl->setText(QString::number(maxBacklog));
}

void TChirpForm::ShowSlowDialog() {
    BringUp(windows_.slowDlg);
}

bool TChirpForm::AskYesNo(const std::string& text, QuestionKind kind) {
    return dialogs_->AskYesNo(this, QString::fromStdString(text), kind);
}

void TChirpForm::EnableGpsLabel(bool enabled) {
    ui_->GPSValLbl->setEnabled(enabled);
}

}  // namespace orvane

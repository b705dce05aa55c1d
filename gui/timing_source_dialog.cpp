#include "gui/timing_source_dialog.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QShowEvent>
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "gui/error_display.h"
#include "gui/window_placement.h"
#include "platform/serial_port.h"
#include "ui_timing_source_dialog.h"

namespace orvane {

namespace {

// The names the dialog has always offered; COM1 to COM4 stand for /dev/ttyS0 to /dev/ttyS3.
const char* const kWrittenPorts[] = {"COM1", "COM2", "COM3", "COM4"};

}  // namespace

TConfigDlg::TConfigDlg(SignalProcessor& processor, ChirpGPS& gps, GpsLabelSwitch enableGpsLabel,
                       std::shared_ptr<MessageBoxes> messages, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TConfigDlg>()),
      timingGroup_(new QButtonGroup(this)),
      processor_(processor),
      gps_(gps),
      enableGpsLabel_(std::move(enableGpsLabel)),
      messages_(messages ? std::move(messages) : std::make_shared<MessageBoxes>()) {
    ui_->setupUi(this);
    CentreOnScreen(*this);
    timingGroup_->addButton(ui_->GPSItem, kGpsItem);
    timingGroup_->addButton(ui_->ToneItem, kToneItem);
    // Device paths are longer than the box is wide; the list shows them whole.
    ui_->PortBox->view()->setTextElideMode(Qt::ElideNone);
    connect(timingGroup_, &QButtonGroup::idClicked, this, &TConfigDlg::TimingGroupClick);
    connect(ui_->OKBtn, &QPushButton::clicked, this, Guarded(this, &TConfigDlg::OKBtnClick));
    connect(ui_->CancelBtn, &QPushButton::clicked, this, &TConfigDlg::CancelBtnClick);
}

TConfigDlg::~TConfigDlg() = default;

void TConfigDlg::showEvent(QShowEvent* event) {
    // Coming back from the taskbar is no new opening of the dialog: the user's edits stay.
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

std::vector<std::string> TConfigDlg::ListPorts() const {
    return platform::ListSerialPorts();
}

void TConfigDlg::FormShow() {
    // An exclusive group keeps one item checked; TimingNone shows none.
    timingGroup_->setExclusive(false);
    ui_->GPSItem->setChecked(processor_.GetTimingMode() == TimingPPS);
    ui_->ToneItem->setChecked(processor_.GetTimingMode() == TimingTone);
    timingGroup_->setExclusive(true);
    EnableGpsControls();
    ui_->OffsBox->setText(QString::number(gps_.GetNmeaOffset()));
    ui_->OffsBox->setModified(false);
    FillPortBox();
    ui_->PPSBox->setChecked(processor_.GetFallingEdgePPS());
}

// Devices come and go (a USB receiver plugged in), so the list is made on every showing. A
// device that one of the written names already stands for is not listed twice.
void TConfigDlg::FillPortBox() {
    QComboBox* box = ui_->PortBox;
    box->clear();
    std::vector<std::string> written;
    for (const char* name : kWrittenPorts) {
        box->addItem(QString::fromLatin1(name));
        written.push_back(platform::ResolveSerialPortName(name));
    }
    for (const std::string& port : ListPorts()) {
        if (std::find(written.begin(), written.end(), platform::ResolveSerialPortName(port)) ==
            written.end()) {
            box->addItem(QString::fromStdString(port));
        }
    }
    box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0) + box->view()->frameWidth() * 2);
    const QString current = QString::fromStdString(gps_.GetPortName());
    const int index = box->findText(current);
    box->setCurrentIndex(index);
    if (index < 0) {
        box->setEditText(current);
    }
}

void TConfigDlg::EnableGpsControls() {
    const bool gps = timingGroup_->checkedId() == kGpsItem;
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui_->PortLbl, ui_->PortBox, ui_->OffsLbl, ui_->OffsBox, ui_->PPSBox}) {
        control->setEnabled(gps);
    }
}

void TConfigDlg::TimingGroupClick() {
    EnableGpsControls();
}

void TConfigDlg::OKBtnClick() {
    switch (timingGroup_->checkedId()) {
        case kGpsItem: {
            if (ui_->OffsBox->isModified()) {
                // An unconvertible text throws here, before anything has changed.
                gps_.SetNmeaOffset(TextToInt(ui_->OffsBox->text().toStdString()));
            }
            // A typed name is used as it stands; one no device answers to fails to open.
            if (!gps_.Open(ui_->PortBox->currentText().trimmed().toStdString())) {
                messages_->ShowMessage(this, QStringLiteral("Couldn't initialise serial port"));
                return;
            }
            processor_.SetTimingMode(TimingPPS);
            processor_.SetFallingEdgePPS(ui_->PPSBox->isChecked());
            if (enableGpsLabel_) {
                enableGpsLabel_(true);
            }
            accept();
            break;
        }
        case kToneItem:
            gps_.Close();
            if (enableGpsLabel_) {
                enableGpsLabel_(false);
            }
            processor_.SetTimingMode(TimingTone);
            accept();
            break;
        default:
            accept();
            break;
    }
}

void TConfigDlg::CancelBtnClick() {
    reject();
}

}  // namespace orvane

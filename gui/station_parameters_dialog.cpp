#include "gui/station_parameters_dialog.h"

#include <QShowEvent>

#include "gui/error_display.h"
#include "gui/window_placement.h"
#include "station/number_format.h"
#include "ui_station_parameters_dialog.h"

namespace orvane {

TParamForm::TParamForm(ChirpData& data, SignalProcessor& processor, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TParamForm>()), data_(data), processor_(processor) {
    ui_->setupUi(this);
    CentreOnScreen(*this);
    connect(ui_->OKButton, &QPushButton::clicked, this, Guarded(this, &TParamForm::OKButtonClick));
    connect(ui_->CancelButton, &QPushButton::clicked, this, &TParamForm::CancelButtonClick);
}

TParamForm::~TParamForm() = default;

void TParamForm::showEvent(QShowEvent* event) {
    // Coming back from the taskbar is no new opening of the dialog: the user's edits stay.
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

void TParamForm::FormShow() {
    ui_->IDBox->setText(QString::fromStdString(data_.GetStationID()));
    ui_->DelayBox->setText(QString::fromStdString(FormatGeneral(processor_.GetRxDelay(), 15)));
}

void TParamForm::OKButtonClick() {
    data_.SetStationID(ui_->IDBox->text().toStdString());
    // An unconvertible delay throws here: the ID stays applied, the delay unchanged.
    processor_.SetRxDelay(TextToFloat(ui_->DelayBox->text().toStdString()));
    accept();
}

void TParamForm::CancelButtonClick() {
    reject();
}

}  // namespace orvane

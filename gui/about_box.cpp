/*
 * A non-blocking About dialog: the constructor builds the designed form, centres it and wires OK
 * to accept(), and each showEvent rewrites the version label before Qt shows the dialog.
 */
#include "gui/about_box.h"

#include "gui/window_placement.h"
#include "station/number_format.h"
#include "ui_about_box.h"

namespace orvane {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutForm>()) {
    ui_->setupUi(this);
    CentreOnScreen(*this);
    connect(ui_->OKButton, &QPushButton::clicked, this, &TAboutForm::OKButtonClick);
}

TAboutForm::~TAboutForm() = default;

QString TAboutForm::VersionLine() {
    return QString::fromStdString("Version " + FormatFloat("0.0", ORVANE_VERSION_NUMBER) +
                                  ", 07 July 2001");
}

void TAboutForm::showEvent(QShowEvent* event) {
    // Runs before the base call, so the label already holds the version text when the dialog first
    // paints.
    FormShow();
    QDialog::showEvent(event);
}

void TAboutForm::FormShow() {
    ui_->Label2->setText(VersionLine());
}

void TAboutForm::OKButtonClick() {
    accept();
}

}  // namespace orvane

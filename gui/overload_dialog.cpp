/*
 * Builds the overload dialog from its form and centres it; Retry calls accept() and Cancel calls
 * reject(), so RetryChosen reads the choice back from result().
 */
#include "gui/overload_dialog.h"

#include "gui/window_placement.h"
#include "ui_overload_dialog.h"

namespace orvane {

TSlowDlg::TSlowDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TSlowDlg>()) {
    ui_->setupUi(this);
    CentreOnScreen(*this);
    connect(ui_->RetryBtn, &QPushButton::clicked, this, &TSlowDlg::RetryBtnClick);
    connect(ui_->CancelBtn, &QPushButton::clicked, this, &TSlowDlg::CancelBtnClick);
}

TSlowDlg::~TSlowDlg() = default;

void TSlowDlg::RetryBtnClick() {
    accept();
}

void TSlowDlg::CancelBtnClick() {
    reject();
}

}  // namespace orvane

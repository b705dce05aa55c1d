#include "app/slow_dlg.h"

#include <QScreen>
#include <QStyle>

#include "ui_slow_dlg.h"

namespace orvane {

TSlowDlg::TSlowDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TSlowDlg>()) {
    ui_->setupUi(this);
    // Centred on the screen even when a parent is given, where Qt would centre it over that.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen()->availableGeometry()));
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

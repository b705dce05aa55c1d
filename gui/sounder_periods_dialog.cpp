#include "gui/sounder_periods_dialog.h"

#include <QShowEvent>

#include "gui/error_display.h"
#include "gui/window_placement.h"
#include "ui_sounder_periods_dialog.h"

namespace orvane {

TPeriodDlg::TPeriodDlg(ChirpData& data, std::shared_ptr<MessageBoxes> messages, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TPeriodDlg>()),
      data_(data),
      messages_(messages ? std::move(messages) : std::make_shared<MessageBoxes>()) {
    ui_->setupUi(this);
    CentreOnScreen(*this);
    connect(ui_->AddButton, &QPushButton::clicked, this,
            Guarded(this, &TPeriodDlg::AddButtonClick));
    connect(ui_->RemoveButton, &QPushButton::clicked, this,
            Guarded(this, &TPeriodDlg::RemoveButtonClick));
    connect(ui_->PeriodList, &QListWidget::itemSelectionChanged, this,
            &TPeriodDlg::PeriodListClick);
    connect(ui_->OKButton, &QPushButton::clicked, this, &TPeriodDlg::OKButtonClick);
}

TPeriodDlg::~TPeriodDlg() = default;

void TPeriodDlg::showEvent(QShowEvent* event) {
    // Coming back from the taskbar is no new opening of the dialog: the user's edits stay.
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

void TPeriodDlg::FormShow() {
    ui_->PeriodList->clear();
    for (int period : data_.GetPeriods()) {
        ui_->PeriodList->addItem(QString::number(period));
    }
    ui_->PeriodBox->clear();
    ui_->PeriodBox->setFocus();
}

void TPeriodDlg::AddButtonClick() {
    // An unconvertible text throws here, before anything has changed.
    const int p = TextToInt(ui_->PeriodBox->text().toStdString());
    if (p < kLowestPeriod || p > kHighestPeriod) {
        messages_->ShowMessage(this, QStringLiteral("Period must be between 300 and 1800 seconds"));
        return;
    }
    int place = 0;
    for (; place < ui_->PeriodList->count(); ++place) {
        const int q = TextToInt(ui_->PeriodList->item(place)->text().toStdString());
        if (q == p) {
            return;
        }
        if (p < q) {
            break;
        }
    }
    ui_->PeriodList->insertItem(place, QString::number(p));
    data_.AddPeriod(p);
}

void TPeriodDlg::RemoveButtonClick() {
    QListWidgetItem* selected = ui_->PeriodList->currentItem();
    if (selected == nullptr || !selected->isSelected()) {
        return;
    }
    const int p = TextToInt(selected->text().toStdString());
    delete selected;
    // Qt would move the selection on to the next entry, and a second press would remove that
    // one unasked: nothing stays selected, so the button goes off.
    ui_->PeriodList->setCurrentRow(-1);
    ui_->PeriodList->clearSelection();
    ui_->RemoveButton->setEnabled(false);
    data_.RemovePeriod(p);
}

void TPeriodDlg::PeriodListClick() {
    // Selection changes made by the dialog itself (emptying the list) select nothing.
    if (!ui_->PeriodList->selectedItems().isEmpty()) {
        ui_->RemoveButton->setEnabled(true);
    }
}

void TPeriodDlg::OKButtonClick() {
    accept();
}

}  // namespace orvane

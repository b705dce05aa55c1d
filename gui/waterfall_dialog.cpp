#include "gui/waterfall_dialog.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QShowEvent>
#include <new>
#include <string>
#include <utility>

#include "gui/error_display.h"
#include "gui/waterfall_window.h"
#include "gui/window_placement.h"
#include "station/number_format.h"
#include "station/waterfall_request.h"
#include "ui_waterfall_dialog.h"

namespace orvane {

namespace {

// A list entry owns its window: removing the entry destroys the window, so nothing can go on
// feeding or showing a window that is no longer listed.
class WFListItem : public QListWidgetItem {
  public:
    WFListItem(const QString& text, std::unique_ptr<TWFForm> form, QListWidget* list)
        : QListWidgetItem(text, list, QListWidgetItem::UserType), form_(std::move(form)) {}

    TWFForm& Form() const { return *form_; }

  private:
    std::unique_ptr<TWFForm> form_;
};

TWFForm& FormOf(QListWidgetItem* item) {
    return static_cast<WFListItem*>(item)->Form();
}

}  // namespace

TWFDlg::TWFDlg(const SignalProcessor& processor, std::shared_ptr<MessageBoxes> dialogs,
               QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TWFDlg>()),
      processor_(processor),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<MessageBoxes>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_QuitOnClose, false);
    CentreOnScreen(*this);
    // A click anywhere in the list counts, also below its entries.
    ui_->WFList->viewport()->installEventFilter(this);
    connect(ui_->NewOKBtn, &QPushButton::clicked, this, Guarded(this, &TWFDlg::NewOKBtnClick));
    connect(ui_->CancelBtn, &QPushButton::clicked, this, &TWFDlg::CancelBtnClick);
    connect(ui_->CloseBtn, &QPushButton::clicked, this, &TWFDlg::CloseBtnClick);
    // An entry chosen with the keyboard can be closed as well as a clicked one.
    connect(ui_->WFList, &QListWidget::itemSelectionChanged, this, [this] {
        if (!ui_->WFList->selectedItems().isEmpty()) {
            WFListClick();
        }
    });
}

TWFDlg::~TWFDlg() {
    // The windows go while the dialog that lists them is still whole.
    ui_->WFList->clear();
}

void TWFDlg::FeedWaterfalls(std::span<const PowerSample> feed) {
    for (int row = 0; row < ui_->WFList->count(); ++row) {
        FormOf(ui_->WFList->item(row)).AddSamples(feed);
    }
}

std::vector<TWFForm*> TWFDlg::Waterfalls() const {
    std::vector<TWFForm*> forms;
    for (int row = 0; row < ui_->WFList->count(); ++row) {
        forms.push_back(&FormOf(ui_->WFList->item(row)));
    }
    return forms;
}

void TWFDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Coming back from the taskbar is no new opening of the dialog.
    if (!event->spontaneous()) {
        FormShow();
    }
}

bool TWFDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->WFList->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            WFListClick();
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            WFListDblClick();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TWFDlg::reject() {
    CancelBtnClick();
}

std::unique_ptr<TWFForm> TWFDlg::NewWaterfallForm() {
    return std::make_unique<TWFForm>(processor_, dialogs_);
}

void TWFDlg::FormShow() {
    ui_->CTBox->setText(QStringLiteral("0"));
    ui_->RangeBox->setText(QStringLiteral("150"));
    ui_->PeriodBox->setText(QStringLiteral("300"));
    ui_->CoarseBtn->setChecked(true);
    ui_->CloseBtn->setEnabled(false);
}

void TWFDlg::NewOKBtnClick() {
    WaterfallRequest request;
    request.chirptime = TextToFloat(ui_->CTBox->text().toStdString());
    request.period = TextToInt(ui_->PeriodBox->text().toStdString());
    request.range = TextToInt(ui_->RangeBox->text().toStdString());
    request.fine = ui_->FineBtn->isChecked();
    if (const std::string refusal = CheckWaterfallRequest(request); !refusal.empty()) {
        dialogs_->ShowMessage(this, QString::fromStdString(refusal));
        return;
    }

    std::unique_ptr<TWFForm> form;
    try {
        form = NewWaterfallForm();
    } catch (const std::bad_alloc&) {
    }
    if (!form) {
        dialogs_->ShowMessage(this, QString::fromLatin1(kCreateError));
        return;
    }
    if (form->StartWaterfall(request.chirptime * 1000, request.period, request.range,
                             request.fine)) {
        const QString text = QString::number(request.period) + QLatin1Char('/') +
                             QString::fromStdString(FormatFloat("0.000", request.chirptime));
        TWFForm* window = form.get();
        new WFListItem(text, std::move(form), ui_->WFList);
        window->show();
    }
    hide();
}

void TWFDlg::CancelBtnClick() {
    hide();
}

void TWFDlg::WFListClick() {
    ui_->CloseBtn->setEnabled(true);
}

void TWFDlg::WFListDblClick() {
    const QList<QListWidgetItem*> selected = ui_->WFList->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    TWFForm& window = FormOf(selected.constFirst());
    window.show();
    window.raise();
    window.activateWindow();
}

void TWFDlg::CloseBtnClick() {
    const QList<QListWidgetItem*> selected = ui_->WFList->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // The entry takes its window with it: unlisted, it is neither fed nor shown again.
    delete selected.constFirst();
    // The list would move its selection to the next entry, and a second click (or a double
    // click) would then destroy that waterfall too: nothing stays selected.
    ui_->WFList->setCurrentItem(nullptr);
    ui_->WFList->clearSelection();
    ui_->CloseBtn->setEnabled(false);
}

}  // namespace orvane

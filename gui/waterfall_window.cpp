/*
 * Builds the waterfall window around a WaterfallRecorder and keeps the shown picture in step with
 * it. StartWaterfall must come first: it starts the recorder, points the WaterfallImage at the
 * recorder's picture, and sizes and centres the window to it. After that, AddSamples feeds the
 * recorder and repaints when the picture has changed, pointer moves become delay and level
 * readouts, and Save As writes the picture through a file dialog. Every message box goes through
 * the shared MessageBoxes.
 */
#include "gui/waterfall_window.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <string>
#include <utility>

#include "gui/window_placement.h"
#include "picture/waterfall_file.h"
#include "ui_waterfall_window.h"

namespace orvane {

namespace {

// The extra client-area height below the picture, in pixels.
constexpr int kStatusHeight = 35;

}  // namespace

// When no MessageBoxes is given, a default one is made, so dialogs_ is never null.
TWFForm::TWFForm(const SignalProcessor& processor, std::shared_ptr<MessageBoxes> dialogs,
                 QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TWFForm>()),
      dialogs_(dialogs ? std::move(dialogs) : std::make_shared<MessageBoxes>()),
      recorder_(processor) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Only the main window's close ends the program; this one merely hides.
    setAttribute(Qt::WA_QuitOnClose, false);
    CentreOnScreen(*this);
    connect(ui_->Waterfall, &WaterfallImage::PointerMoved, this, &TWFForm::WaterfallMouseMove);
    connect(ui_->SaveAsItem, &QAction::triggered, this, &TWFForm::SaveAsItemClick);
}

TWFForm::~TWFForm() = default;

bool TWFForm::StartWaterfall(double chirptime, int period, int range, bool fineResolution) {
    std::string error;
    if (!recorder_.StartWaterfall(chirptime, period, range, fineResolution, error)) {
        dialogs_->ShowMessage(this, QString::fromStdString(error));
        return false;
    }
    // The result is dropped here; afterwards AddSamples repaints only when a later call returns
    // true.
    recorder_.TakePictureChanged();
    ui_->CTLbl->setText(QString::fromStdString(recorder_.GetChirptimeText()));
    ui_->PerLbl->setText(QString::fromStdString(recorder_.GetPeriodText()));

    const QImage& picture = recorder_.GetPicture().GetImage();
    ui_->Waterfall->SetPicture(&picture);
    // For example, a picture 600 pixels high gives a client area of kWidth by 635, and the window
    // adds the menu bar's hinted height on top.
    const QSize client(WaterfallPicture::kWidth, picture.height() + kStatusHeight);
    centralWidget()->setFixedSize(client);
    setFixedSize(client.width(), client.height() + menuBar()->sizeHint().height());
    // The size has just changed, so the window is centred again at the new size.
    CentreOnScreen(*this);
    setWindowTitle(QString::fromStdString(recorder_.GetCaption()));
    return true;
}

void TWFForm::AddSamples(std::span<const PowerSample> entries) {
    // The entry count is narrowed to int for the recorder.
    recorder_.AddSamples(entries.data(), static_cast<int>(entries.size()));
    if (recorder_.TakePictureChanged()) {
        ui_->Waterfall->update();
    }
}

void TWFForm::WaterfallMouseMove(QPoint position) {
    const WaterfallReadout readout = recorder_.ReadoutAt(position.x(), position.y());
    ui_->TimeLbl->setText(QString::fromStdString(readout.Delay));
    ui_->LevLbl->setText(QString::fromStdString(readout.Level));
}

std::unique_ptr<QFileDialog> TWFForm::MakeSaveDlg() {
    auto dialog = std::make_unique<QFileDialog>(this);
    dialog->setObjectName(QStringLiteral("SaveDlg"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Bitmap Files (*.bmp)"));
    dialog->setDefaultSuffix(QStringLiteral("bmp"));
    // The user is asked before an existing file is overwritten, and "bmp" is added to a name typed
    // without a suffix.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    return dialog;
}

void TWFForm::SaveAsItemClick() {
    const std::unique_ptr<QFileDialog> dialog = MakeSaveDlg();
    const QString path = dialogs_->ChooseFile(*dialog);
    // An empty path means the dialog was cancelled, so nothing is written.
    if (path.isEmpty()) {
        return;
    }
    std::string error;
    // encodeName turns the path into the file system's 8-bit encoding.
    if (!SaveWaterfallPicture(recorder_.GetPicture().GetImage(),
                              QFile::encodeName(path).toStdString(), error)) {
        dialogs_->ShowMessage(this, QString::fromStdString(error));
    }
}

}  // namespace orvane

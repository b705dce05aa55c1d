#include "gui/detect_log_window.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextDocument>
#include <utility>

#include "gui/message_boxes.h"
#include "gui/window_placement.h"
#include "ui_detect_log_window.h"

namespace orvane {

namespace {

constexpr int kFontPixelSize = 13;

}  // namespace

TDetectForm::TDetectForm(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TDetectForm>()) {
    ui_->setupUi(this);
    // The desktop's monospace font, so that the detection lines stay under their heading.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kFontPixelSize);
    ui_->HeadingLbl->setFont(font);
    ui_->DetectBox->setFont(font);
    ui_->DetectBox->setMaximumBlockCount(static_cast<int>(DetectLog::kMaxLines));
    // The heading's columns start where the box's text does.
    ui_->HeadingLbl->setIndent(ui_->DetectBox->frameWidth() +
                               qRound(ui_->DetectBox->document()->documentMargin()));
    CentreOnScreen(*this);
    connect(ui_->LogToFileItem, &QAction::triggered, this, &TDetectForm::LogToFileItemClick);
}

TDetectForm::~TDetectForm() = default;

void TDetectForm::SetReceiverState(std::function<ReceiverState()> source) {
    receiverState_ = std::move(source);
}

void TDetectForm::AddLine(const std::string& line) {
    const bool wasLogging = log_.IsLogging();
    log_.AddLine(line);
    ShowLine(line);
    if (wasLogging && !log_.IsLogging()) {
        const std::string& warning = log_.Lines().back();
        ShowLine(warning);
        ui_->LogToFileItem->setChecked(false);
        ShowMessage(QString::fromStdString(warning));
    }
}

void TDetectForm::ShowLine(const std::string& line) {
    ui_->DetectBox->appendPlainText(QString::fromStdString(line));
    ShowNewestLine();
}

// Each new line is brought into view, as a text box does when a line is added to it; the box
// alone follows only while it already shows its end, which dropping the oldest line upsets.
void TDetectForm::ShowNewestLine() {
    QScrollBar* bar = ui_->DetectBox->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TDetectForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    ShowNewestLine();
}

void TDetectForm::LogToFileItemClick() {
    std::string error;
    if (log_.IsLogging()) {
        error = log_.StopLogging(Now());
    } else if (const QString path = ChooseLogFile(); !path.isEmpty()) {
        error = StartLogging(QFile::encodeName(path).toStdString());
    }
    // The action toggled its own check mark when triggered; it shows the log's state instead.
    ui_->LogToFileItem->setChecked(log_.IsLogging());
    if (!error.empty()) {
        ShowMessage(QString::fromStdString(error));
    }
}

std::string TDetectForm::StartLogging(const std::string& path) {
    std::string error = log_.StopLogging(Now());
    if (error.empty()) {
        const ReceiverState state = receiverState_ ? receiverState_() : ReceiverState{};
        error = log_.StartLogging(path, Now(), state.rxKhz, state.locked);
    }
    ui_->LogToFileItem->setChecked(log_.IsLogging());
    return error;
}

std::unique_ptr<QFileDialog> TDetectForm::MakeSaveDlg() {
    return MakeTextSaveDlg(this, QStringLiteral("Specify Log File Name"));
}

QString TDetectForm::ChooseLogFile() {
    return RunFileDialog(*MakeSaveDlg());
}

void TDetectForm::ShowMessage(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                                text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

UtcStamp TDetectForm::Now() const {
    UtcStamp stamp;
    GetUtcStamp(stamp);
    return stamp;
}

}  // namespace orvane

/*
 * Edits and saves the settings for publishing to a network of stations. Whenever the program shows
 * the dialog, the saved settings are reloaded into its boxes and the result line is cleared. OK
 * saves the boxes, passes them to the apply callback and closes. Test tries a connection with the
 * current boxes without saving. One table maps the seven text boxes to broker fields, so Fill and
 * Fields read and write the same pairs.
 */
#include "gui/network_dialog.h"

#include <QApplication>
#include <QShowEvent>
#include <array>
#include <chrono>
#include <utility>

#include "network/connection_test.h"
#include "ui_network_dialog.h"

namespace orvane {
namespace {

// Each text box with the setting it shows.
using TextBox = std::pair<QLineEdit * Ui::NetworkDialog::*, std::string network::BrokerSettings::*>;
// Each pair holds two member pointers: one picks a line edit out of the generated form, the other
// a string field of the broker settings. One loop then serves both directions, and a new text
// setting needs only a row here.
constexpr std::array<TextBox, 7> TextBoxes() {
    using B = network::BrokerSettings;
    using D = Ui::NetworkDialog;
    return {{{&D::BrokerBox, &B::url},
             {&D::StationBox, &B::stationId},
             {&D::UserBox, &B::user},
             {&D::PasswordBox, &B::password},
             {&D::CaBox, &B::caFile},
             {&D::CertBox, &B::certFile},
             {&D::KeyBox, &B::keyFile}}};
}

}  // namespace

// A blank station id falls back to the station's name; any id that is set is used as it stands.
std::string PublishingStationId(const network::NetworkSettings& settings,
                                const std::string& stationName) {
    return settings.broker.stationId.empty() ? stationName : settings.broker.stationId;
}

NetworkDialog::NetworkDialog(platform::RegistryFolders folders,
                             std::function<std::string()> stationName, Apply apply, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::NetworkDialog>()),
      folders_(std::move(folders)),
      stationName_(std::move(stationName)),
      apply_(std::move(apply)) {
    ui_->setupUi(this);
    connect(ui_->OKButton, &QPushButton::clicked, this, &NetworkDialog::OKButtonClick);
    connect(ui_->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->TestButton, &QPushButton::clicked, this, &NetworkDialog::TestConnection);
}

NetworkDialog::~NetworkDialog() = default;

void NetworkDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show the program asked for reloads the boxes; a spontaneous one, such as the system
    // restoring the window, keeps the user's unsaved edits.
    if (!event->spontaneous()) {
        Fill(network::LoadNetworkSettings(folders_));
        ui_->ResultLabel->clear();
    }
}

void NetworkDialog::Fill(const network::NetworkSettings& settings) {
    const network::BrokerSettings& b = settings.broker;
    ui_->PublishBox->setChecked(settings.publish);
    ui_->VerifyBox->setChecked(b.verifyPeer);
    // The placeholder tells the user which name a blank box stands for, the same fallback
    // PublishingStationId applies.
    ui_->StationBox->setPlaceholderText(
        QString::fromStdString("the station name, " + stationName_()));
    for (const auto& [box, text] : TextBoxes()) {
        (ui_.get()->*box)->setText(QString::fromStdString(b.*text));
    }
}

network::NetworkSettings NetworkDialog::Fields() const {
    network::NetworkSettings settings;
    network::BrokerSettings& b = settings.broker;
    settings.publish = ui_->PublishBox->isChecked();
    b.verifyPeer = ui_->VerifyBox->isChecked();
    for (const auto& [box, text] : TextBoxes()) {
        b.*text = (ui_.get()->*box)->text().trimmed().toStdString();
    }
    return settings;
}

QString NetworkDialog::Result() const {
    return ui_->ResultLabel->text();
}

void NetworkDialog::TestConnection() {
    network::NetworkSettings settings = Fields();
    // The test uses the id the station would publish under, not a blank box.
    settings.broker.stationId = PublishingStationId(settings, stationName_());
    ui_->ResultLabel->setText(QStringLiteral("Connecting..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the label and the wait cursor repaint before the connection test, given a ten-second
    // limit, blocks this thread.
    QApplication::processEvents();
    const std::string outcome = network::TestConnection(settings.broker, std::chrono::seconds(10));
    QApplication::restoreOverrideCursor();
    ui_->ResultLabel->setText(outcome.empty()
                                  ? QStringLiteral("Connected: the broker accepted this station.")
                                  : QString::fromStdString("Cannot connect: " + outcome));
}

void NetworkDialog::OKButtonClick() {
    const network::NetworkSettings settings = Fields();
    const std::string error = network::SaveNetworkSettings(folders_, settings);
    // A failed save keeps the dialog open with the error in the result line, and apply is not
    // called.
    if (!error.empty()) {
        ui_->ResultLabel->setText(QString::fromStdString(error));
        return;
    }
    if (apply_) {
        apply_(settings);
    }
    accept();
}

}  // namespace orvane

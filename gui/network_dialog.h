#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "network/network_settings.h"

namespace Ui {
class NetworkDialog;
}

namespace orvane {

// "Network": whether and where the station publishes its detections and status (the broker,
// the station ID, the user with a password or a client certificate, the broker's CA and
// whether its certificate is checked), with a button that tries the connection. Refilled from
// the settings file on every showing; OK writes them and hands them to `apply`, Cancel and
// the close box leave everything as it was.
class NetworkDialog : public QDialog {
    Q_OBJECT

  public:
    using Apply = std::function<void(const network::NetworkSettings&)>;

    // `stationName`: the station's own name, the ID used when the field is left empty.
    NetworkDialog(platform::RegistryFolders folders, std::function<std::string()> stationName,
                  Apply apply, QWidget* parent = nullptr);
    ~NetworkDialog() override;

    // The dialog's fields as settings.
    network::NetworkSettings Fields() const;
    // What the last "Test connection" said.
    QString Result() const;
    // Tries the connection with the fields as they are and shows the outcome.
    void TestConnection();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Fill(const network::NetworkSettings& settings);
    void OKButtonClick();

    std::unique_ptr<Ui::NetworkDialog> ui_;
    platform::RegistryFolders folders_;
    std::function<std::string()> stationName_;
    Apply apply_;
};

// The station ID that publishing uses: the one set for the network, else the station name.
std::string PublishingStationId(const network::NetworkSettings& settings,
                                const std::string& stationName);

}  // namespace orvane

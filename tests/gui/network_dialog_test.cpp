/*
 * Tests the network settings dialog against a registry-format settings file in a temporary folder.
 * The dialog reads the file each time it is shown. OK saves the fields to the file, hands them to
 * the apply callback and hides the dialog. Cancel leaves the file and the callback untouched, and
 * Test Connection reports in Result() how a local test broker answered.
 */
#include "gui/network_dialog.h"

#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>

#include "tests/support/dialog_test.h"
#include "tests/support/network_lab.h"
#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::Control;

class NetworkDialogTest : public ::testing::Test {
  protected:
    // Both registry folders sit inside the test's temporary folder, so loads and saves only ever
    // touch files the fixture owns.
    static platform::RegistryFolders Folders(const orvane::testing::TempDir& dir) {
        return {dir.File("user"), dir.File("machine")};
    }
    // `values` must be whole lines ending in a newline, such as "\"User\"=\"G4XYZ\"\n", because
    // they go between the section header and the "; End" line.
    void WriteSettings(const std::string& values) {
        std::filesystem::create_directories(dir.File("user"));
        dir.Write("user/settings.reg",
                  "Orvane Registry Version 1.00\n\n"
                  "[\\Software\\Veltrand\\Orvane\\1.0\\Network]\n" +
                      values + "; End\n");
    }
    QLineEdit* Box(const char* name) { return Control<QLineEdit>(dialog, name); }
    void Click(const char* name) {
        QTest::mouseClick(Control<QPushButton>(dialog, name), Qt::LeftButton);
    }

    // Members are initialised in declaration order: `folders` needs `dir`, and `dialog` needs
    // `folders` and writes `applied`, so this order must stay.
    orvane::testing::TempDir dir;
    platform::RegistryFolders folders = Folders(dir);
    std::optional<network::NetworkSettings> applied;
    // The first callback supplies the station name that the station box shows as its placeholder.
    // The second stores whatever OK applies, so `applied` stays empty unless OK was clicked.
    NetworkDialog dialog{folders, [] { return std::string("G4XYZ Bristol"); },
                         [this](const network::NetworkSettings& s) { applied = s; }};
};

TEST_F(NetworkDialogTest, ShowsTheSettingsAndOkWritesAndAppliesThem) {
    WriteSettings(
        "\"Publish\"=dword:00000001\n\"Broker URL\"=\"mqtts://broker.example.org\"\n"
        "\"User\"=\"G4XYZ\"\n\"Verify Broker\"=dword:00000000\n");
    dialog.show();
    EXPECT_TRUE(Control<QCheckBox>(dialog, "PublishBox")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(dialog, "VerifyBox")->isChecked());
    EXPECT_EQ(Box("BrokerBox")->text(), "mqtts://broker.example.org");
    EXPECT_EQ(Box("UserBox")->text(), "G4XYZ");
    // The file holds no station, so the box is empty and shows the supplied name only as a hint.
    EXPECT_EQ(Box("StationBox")->text(), "");
    EXPECT_TRUE(Box("StationBox")->placeholderText().contains("G4XYZ Bristol"));
    EXPECT_EQ(Box("PasswordBox")->echoMode(), QLineEdit::Password);
    orvane::testing::ExpectContentsFit(dialog);

    Box("StationBox")->setText("G4XYZ");
    Box("PasswordBox")->setText("secret");
    // OK both applies and saves, and the reload below proves the typed station and password
    // reached the file.
    Click("OKButton");
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->broker.stationId, "G4XYZ");
    EXPECT_FALSE(dialog.isVisible());
    const network::NetworkSettings saved = network::LoadNetworkSettings(folders);
    EXPECT_TRUE(saved.publish);
    EXPECT_FALSE(saved.broker.verifyPeer);
    EXPECT_EQ(saved.broker.url, "mqtts://broker.example.org");
    EXPECT_EQ(saved.broker.stationId, "G4XYZ");
    EXPECT_EQ(saved.broker.password, "secret");
}

TEST_F(NetworkDialogTest, CancelLeavesTheSettingsAsTheyWere) {
    WriteSettings("\"Broker URL\"=\"mqtts://a\"\n");
    dialog.show();
    Box("BrokerBox")->setText("mqtts://b");
    Click("CancelButton");
    EXPECT_FALSE(applied);
    EXPECT_EQ(network::LoadNetworkSettings(folders).broker.url, "mqtts://a");
    // Shown again, it shows the file, not what was typed.
    dialog.show();
    EXPECT_EQ(Box("BrokerBox")->text(), "mqtts://a");
}

TEST_F(NetworkDialogTest, TestConnectionSaysWhetherTheBrokerTakesTheStation) {
    orvane::testing::TestBroker broker(ORVANE_NETWORK_DATA);
    ASSERT_TRUE(broker.AddUser("G4XYZ", "right") && broker.Start()) << broker.Error();
    dialog.show();
    Box("BrokerBox")->setText(QString::fromStdString(broker.Url()));
    Box("StationBox")->setText("G4XYZ");
    Box("UserBox")->setText("G4XYZ");
    struct Case {
        const char* password;
        const char* ca;  // "": the system's CAs
        const char* says;
    };
    const std::string ca = broker.CaFile();
    // The right password with the broker's CA connects, and a wrong one is refused. The right
    // password with an empty CA field, which falls back to the system's CAs, is expected to fail.
    for (const Case& c : {Case{"right", ca.c_str(), "Connected"},
                          Case{"wrong", ca.c_str(), "Cannot connect: refused"},
                          Case{"right", "", "Cannot connect"}}) {
        Box("PasswordBox")->setText(c.password);
        Box("CaBox")->setText(c.ca);
        Click("TestButton");
        EXPECT_TRUE(dialog.Result().startsWith(c.says))
            << c.password << " " << c.ca << ": " << dialog.Result().toStdString();
    }
}

}  // namespace
}  // namespace orvane

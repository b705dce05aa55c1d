/*
 * Tests the station-parameters form, which shows the station ID from ChirpData and the receive
 * delay from SignalProcessor and writes both back on OK. The fixture's members are built in
 * declaration order: queue before the processor that takes it, and the form last. The tests type
 * into the real boxes and check the stored values after OK, Return, Cancel, Escape or closing.
 * They also check that when a delay fails conversion, the ID has already been stored and the form
 * stays open.
 */
#include "gui/station_parameters_dialog.h"

#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "tests/support/dialog_test.h"

namespace orvane {
namespace {

using orvane::testing::Control;
using orvane::testing::ExpectContentsFit;
using orvane::testing::RecordedErrors;
using orvane::testing::TabOrder;

class ParamFormTest : public ::testing::Test {
  protected:
    ParamFormTest() {
        // These starting values are what the cancel and error tests expect to find unchanged.
        data.SetStationID("G4XYZ");
        processor.SetRxDelay(12.5);
    }

    QLineEdit* Box(const char* name) { return Control<QLineEdit>(form, name); }
    void Type(const char* name, const QString& text) {
        // Selecting and deleting first leaves the box holding exactly `text`; an empty `text`
        // leaves the box empty.
        Box(name)->selectAll();
        QTest::keyClick(Box(name), Qt::Key_Delete);
        QTest::keyClicks(Box(name), text);
    }
    void Click(const char* name) {
        QTest::mouseClick(Control<QPushButton>(form, name), Qt::LeftButton);
    }

    ChirpData data;
    DetectQueue queue;
    SignalProcessor processor{queue};
    TParamForm form{data, processor};
};

// Enter is OK; Tab goes through the two boxes, then the buttons; all of it shows.
TEST_F(ParamFormTest, HasItsControls) {
    form.show();
    EXPECT_TRUE(Control<QPushButton>(form, "OKButton")->isDefault());
    EXPECT_EQ(TabOrder(form), (QStringList{"IDBox", "DelayBox", "OKButton", "CancelButton"}));
    ExpectContentsFit(form);
}

TEST_F(ParamFormTest, EveryShowingShowsTheCurrentValues) {
    struct Case {
        double delay;
        const char* shown;
    };
    // The delay is shown in its shortest form: 0 as "0" and -3 as "-3", with no trailing ".0".
    const Case cases[] = {{12.5, "12.5"}, {0, "0"}, {-3, "-3"}, {0.1, "0.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        processor.SetRxDelay(c.delay);
        form.show();
        EXPECT_EQ(Box("IDBox")->text(), "G4XYZ");
        EXPECT_EQ(Box("DelayBox")->text(), c.shown);
        // What is typed and cancelled is gone at the next showing.
        Type("IDBox", "typed");
        Type("DelayBox", "99");
        Click("CancelButton");
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(ParamFormTest, OKAppliesTheIDAndTheDelay) {
    struct Case {
        const char* id;
        const char* delay;
        std::string storedID;
        double storedDelay;
        float totalDelay;
    };
    // The total is the stored delay plus 29.94 in each case, e.g. 12.5 + 29.94 = 42.44. The long
    // ID is cut to its first 19 characters, and " 1e3 " parses to 1000 despite its spaces and
    // exponent.
    const Case cases[] = {
        {"", "10", "", 10, static_cast<float>(39.94)},
        {"VK2ABC", "-3", "VK2ABC", -3, static_cast<float>(26.94)},
        {"Station at the lake shore", " 1e3 ", "Station at the lake", 1000,
         static_cast<float>(1029.94)},
        {"G4XYZ", "12.5", "G4XYZ", 12.5, static_cast<float>(42.44)},
    };
    // Both OK and Return in the delay box must apply the values.
    const std::function<void()> presses[] = {
        [this] { Click("OKButton"); },
        [this] { QTest::keyClick(Box("DelayBox"), Qt::Key_Return); },
    };
    for (const Case& c : cases) {
        for (const auto& press : presses) {
            SCOPED_TRACE(std::string(c.id) + " / " + c.delay);
            // Reset before every pass so that values stored by the previous pass cannot make this
            // one succeed.
            data.SetStationID("G4XYZ");
            processor.SetRxDelay(12.5);
            form.show();
            Type("IDBox", c.id);
            Type("DelayBox", c.delay);
            press();
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(data.GetStationID(), c.storedID);
            EXPECT_EQ(processor.GetRxDelay(), c.storedDelay);
            EXPECT_FLOAT_EQ(processor.GetTotalDelay(), c.totalDelay);
        }
    }
}

TEST_F(ParamFormTest, ADelayThatIsNoNumberIsShownWithTheIDAlreadyApplied) {
    RecordedErrors errors;
    form.show();
    // A comma decimal, an overflowing exponent, a unit suffix and empty text all fail conversion.
    const char* const delays[] = {"abc", "", "7040,5", "1e999", "12 ms"};
    for (const char* delay : delays) {
        SCOPED_TRACE(delay);
        errors.texts.clear();
        data.SetStationID("G4XYZ");
        Type("IDBox", "VK2ABC");
        Type("DelayBox", delay);
        Click("OKButton");
        EXPECT_EQ(errors.texts,
                  QStringList{QString("'%1' is not a valid floating point value").arg(delay)});
        EXPECT_TRUE(form.isVisible());
        // The ID is stored although the delay is refused, while the delay keeps its old 12.5.
        EXPECT_EQ(data.GetStationID(), "VK2ABC");
        EXPECT_EQ(processor.GetRxDelay(), 12.5);
    }
}

TEST_F(ParamFormTest, CancelEscapeAndTheCloseBoxApplyNothing) {
    const std::function<void()> ways[] = {
        [this] { Click("CancelButton"); },
        [this] { QTest::keyClick(Box("IDBox"), Qt::Key_Escape); },
        [this] { form.close(); },
    };
    // Each way out runs on the same form after fresh typing, and none of them stores the ID or the
    // delay.
    for (const auto& way : ways) {
        form.show();
        Type("IDBox", "VK2ABC");
        Type("DelayBox", "3");
        way();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(data.GetStationID(), "G4XYZ");
        EXPECT_EQ(processor.GetRxDelay(), 12.5);
    }
}

}  // namespace
}  // namespace orvane

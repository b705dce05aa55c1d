/*
 * Checks how errors reach the user. SetUp replaces the application's error reporter with one that
 * records each text and asserts it runs on the application's thread, and TearDown removes it. An
 * exception escaping a queued event handler, a Guarded click handler or a call on a worker thread
 * must each produce exactly one recorded text, and event handling must then go on. TextToInt and
 * TextToFloat are checked against tables of accepted and rejected text, the rejected ones by the
 * exact ConversionError message.
 */
#include "gui/error_display.h"

#include <gtest/gtest.h>
#include <QtTest/QTest>

#include <QEventLoop>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "dsp/signal_processor.h"

namespace orvane {
namespace {

// Errors are recorded instead of shown in a message box.
class ErrorDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        // static_cast does not check the type, so the test program must have created an
        // OrvaneApplication.
        app_ = static_cast<OrvaneApplication*>(QCoreApplication::instance());
        app_->SetErrorReporter([this](const QString& text) {
            // Checked inside the reporter, so an error raised on a worker is seen to be forwarded
            // rather than reported on the thread where it arose.
            EXPECT_EQ(QThread::currentThread(), app_->thread());
            shown_ << text;
        });
    }
    // Cleared so that nothing later calls a lambda holding this destroyed fixture.
    void TearDown() override { app_->SetErrorReporter({}); }

    OrvaneApplication* app_ = nullptr;
    QStringList shown_;
};

TEST_F(ErrorDisplay, ShowsWhatEscapesAnEventHandlerAndTheLoopCarriesOn) {
    struct Case {
        const char* expected;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"Invalid data type for 'Rx Delay'",
         [] { throw std::runtime_error("Invalid data type for 'Rx Delay'"); }},
        {"waterfall feed array full (error 1)", [] { throw FeedCapacityError(); }},
        {"'12x' is not a valid integer value", [] { TextToInt("12x"); }},
        {"Unknown error", [] { throw 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        shown_.clear();
        QEventLoop loop;
        bool nextEventHandled = false;
        // Both timers have zero delay on the same object and fire in order, so the second runs
        // only if the loop survived the first one throwing.
        QTimer::singleShot(0, app_, c.fail);
        QTimer::singleShot(0, app_, [&] {
            nextEventHandled = true;
            loop.quit();
        });
        // A result of 0 means the loop ended through quit() in the second timer.
        EXPECT_EQ(loop.exec(), 0);
        EXPECT_TRUE(nextEventHandled);
        EXPECT_EQ(shown_, QStringList{c.expected});
    }
}

// Clicked handlers: the first click of each fails.
struct Handlers {
    int clicks = 0;
    int checkedClicks = 0;
    void OKBtnClick() {
        if (++clicks == 1) {
            // The comma decimal separator is rejected, so the first click throws a
            // ConversionError.
            TextToFloat("7040,5");
        }
    }
    void CheckBoxClick(bool checked) {
        if (++checkedClicks == 1) {
            throw std::runtime_error(checked ? "checked" : "unchecked");
        }
    }
};

TEST_F(ErrorDisplay, GuardedHandlersShowTheirErrorAndCarryOn) {
    Handlers handlers;
    QPushButton button;
    QPushButton checkBox;
    checkBox.setCheckable(true);
    // As the expectations below show, Guarded passes an exception from the member call to the
    // error reporter instead of letting it leave the slot.
    QObject::connect(&button, &QPushButton::clicked, &button,
                     Guarded(&handlers, &Handlers::OKBtnClick));
    QObject::connect(&checkBox, &QPushButton::clicked, &checkBox,
                     Guarded(&handlers, &Handlers::CheckBoxClick));
    button.show();
    checkBox.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&checkBox, Qt::LeftButton);
    // The checkbox handler received true, because clicking an unchecked checkable button checks it
    // before clicked is emitted.
    EXPECT_EQ(shown_, (QStringList{"'7040,5' is not a valid floating point value", "checked"}));
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&checkBox, Qt::LeftButton);
    EXPECT_EQ(handlers.clicks, 2);
    EXPECT_EQ(handlers.checkedClicks, 2);
    // The second clicks succeed, so both handlers ran twice while only the first errors were
    // recorded.
    EXPECT_EQ(shown_.size(), 2);
}

TEST_F(ErrorDisplay, ErrorsOnOtherThreadsAreShownOnTheGuiThread) {
    QThread worker;
    worker.start();
    QObject context;
    context.moveToThread(&worker);
    // Returns once the worker has handled the call, by then its error is queued for this thread.
    QMetaObject::invokeMethod(
        &context, [] { throw std::runtime_error("from the worker"); },
        Qt::BlockingQueuedConnection);
    // The worker's error waits in the queue until the posted meta-call events for the application
    // are sent on the next line.
    EXPECT_TRUE(shown_.isEmpty());
    QCoreApplication::sendPostedEvents(app_, QEvent::MetaCall);
    EXPECT_EQ(shown_, QStringList{"from the worker"});
    QThread* const guiThread = QThread::currentThread();
    // context is moved back before the worker stops, because moveToThread must be called from the
    // object's own thread and context is destroyed on this one.
    QMetaObject::invokeMethod(
        &context, [&context, guiThread] { context.moveToThread(guiThread); },
        Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
}

TEST(TextToInt, ReadsDecimalIntegersAndNamesAnythingElse) {
    struct Case {
        const char* text;
        int value;  // when valid
        bool valid;
    };
    // Surrounding spaces are allowed but inner ones are not. Only plain decimal digits with at
    // most one sign are read, and values outside int are rejected. -2147483647 - 1 avoids a
    // literal that does not fit in int.
    const Case cases[] = {
        {"0", 0, true},
        {"300", 300, true},
        {"-12", -12, true},
        {"+7", 7, true},
        {"  1800 ", 1800, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"", 0, false},
        {"   ", 0, false},
        {"12x", 0, false},
        {"1 2", 0, false},
        {"3.0", 0, false},
        {"1e3", 0, false},
        {"0x10", 0, false},
        {"$10", 0, false},
        {"+-5", 0, false},
        {"- 5", 0, false},
        {"--5", 0, false},
        {"2147483648", 0, false},
        {"-2147483649", 0, false},
        {"\xd9\xa3", 0, false},  // an Arabic-Indic digit three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.valid) {
            EXPECT_EQ(TextToInt(c.text), c.value);
            continue;
        }
        try {
            TextToInt(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& error) {
            // The message quotes the text exactly as given, spaces included.
            EXPECT_EQ(error.what(), "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

TEST(TextToFloat, ReadsDecimalNumbersWhateverTheLocaleAndNamesAnythingElse) {
    struct Case {
        const char* text;
        double value;  // when valid
        bool valid;
    };
    // Only "." is read as the decimal point and exponents are allowed. Infinities, NaN, hex floats
    // and values overflowing double are all rejected.
    const Case cases[] = {
        {"7040.5", 7040.5, true}, {"-0.25", -0.25, true}, {"+10", 10, true},
        {".5", 0.5, true},        {"5.", 5, true},        {" 1e3\t", 1000, true},
        {"2.5E-3", 0.0025, true}, {"0.1", 0.1, true},     {"", 0, false},
        {"7040,5", 0, false},     {"1,000.5", 0, false},  {"abc", 0, false},
        {".", 0, false},          {"-", 0, false},        {"1e", 0, false},
        {"e5", 0, false},         {"inf", 0, false},      {"-inf", 0, false},
        {"nan", 0, false},        {"0x1p3", 0, false},    {"+-1", 0, false},
        {"1e999", 0, false},      {"12 kHz", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.valid) {
            // Exact equality: each valid text must give the same double as its literal.
            EXPECT_EQ(TextToFloat(c.text), c.value);
            continue;
        }
        try {
            TextToFloat(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.what(),
                      "'" + std::string(c.text) + "' is not a valid floating point value");
        }
    }
}

}  // namespace
}  // namespace orvane

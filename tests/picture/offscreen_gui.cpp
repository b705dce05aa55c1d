#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

namespace {

// Pictures need fonts, and fonts a GUI application; the offscreen platform needs no display.
class OffscreenGui : public ::testing::Environment {
  public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[9] = "ui_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

const auto* const kOffscreenGui = ::testing::AddGlobalTestEnvironment(new OffscreenGui);

}  // namespace

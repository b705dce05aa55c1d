#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>

#include "gui/error_display.h"

namespace orvane::testing {

// Window tests run inside the program's own application object, on the offscreen platform,
// which needs no display. Register once per test program:
//   ::testing::AddGlobalTestEnvironment(new OffscreenApplication);
class OffscreenApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<OrvaneApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[7] = "orvane";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<OrvaneApplication> app_;
};

}  // namespace orvane::testing

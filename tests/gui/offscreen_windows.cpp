/*
 * Runs every test under an offscreen application, so widgets need no display.
 */
#include <gtest/gtest.h>

#include "tests/support/offscreen_application.h"

namespace {

const auto* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new orvane::testing::OffscreenApplication);

}  // namespace

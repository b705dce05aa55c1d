#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/synth/scenario.h"

namespace orvane::testing {

// The scenario `text` describes; a malformed one fails the test and gives an empty scenario.
inline Scenario ParseScenarioOrFail(const std::string& text) {
    std::string error;
    std::optional<Scenario> scenario = ParseScenario(text, error);
    EXPECT_TRUE(scenario.has_value()) << error;
    return scenario.value_or(Scenario{});
}

}  // namespace orvane::testing

/*
 * Checks environmentValue, nonEmptyEnvironmentValue and environmentSwitch by setting one variable
 * per case through a ScopedEnvironment, where nullopt means the variable is unset.
 */
#include "platform/sys/Environment.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::sys::environmentSwitch;
using platform::sys::environmentValue;
using platform::sys::nonEmptyEnvironmentValue;

// An empty value is kept by environmentValue but reported as absent by nonEmptyEnvironmentValue. A
// single space counts as non-empty.
TEST(Environment, AnEmptyValueIsAbsentOnlyWhereEmptyMeansAbsent) {
    struct Case {
        std::optional<std::string> set;
        std::optional<std::string> value;
        std::optional<std::string> nonEmptyValue;
    };
    const Case cases[] = {
        {.set = std::nullopt, .value = std::nullopt, .nonEmptyValue = std::nullopt},
        {.set = "", .value = "", .nonEmptyValue = std::nullopt},
        {.set = " ", .value = " ", .nonEmptyValue = " "},
        {.set = "/tmp/a b", .value = "/tmp/a b", .nonEmptyValue = "/tmp/a b"},
    };
    for (const auto& testCase : cases) {
        // A new ScopedEnvironment for each case keeps one case's value from leaking into the next.
        testsupport::ScopedEnvironment environment;
        environment.set("QUORL_ENVIRONMENT_TEST", testCase.set);
        EXPECT_EQ(environmentValue("QUORL_ENVIRONMENT_TEST"), testCase.value);
        EXPECT_EQ(nonEmptyEnvironmentValue("QUORL_ENVIRONMENT_TEST"), testCase.nonEmptyValue);
    }
}

// Accepted words are 1, true, yes, on and 0, false, no, off, in any case. Anything else, including
// "", "01" and padding spaces, gives nullopt just as an unset variable does.
TEST(Environment, ASwitchTakesOnlyItsWholeWordsInAnyCase) {
    const struct {
        std::optional<std::string> set;
        std::optional<bool> on;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"1", true},
        {"TRUE", true},
        {"Yes", true},
        {"on", true},
        {"0", false},
        {"false", false},
        {"NO", false},
        {"Off", false},
        {"", std::nullopt},
        {"01", std::nullopt},
        {" on", std::nullopt},
        {"off ", std::nullopt},
        {"maybe", std::nullopt},
    };
    for (const auto& testCase : cases) {
        testsupport::ScopedEnvironment environment;
        environment.set("QUORL_ENVIRONMENT_TEST", testCase.set);
        // "(unset)" stands in the failure message where set holds nullopt.
        EXPECT_EQ(environmentSwitch("QUORL_ENVIRONMENT_TEST"), testCase.on) << testCase.set.value_or("(unset)");
    }
}

} // namespace

/*
 * Checks how NemotronMultilingualTuning::resolved fills unset switches from environment variables,
 * and that switches set in the struct override them. Each case gives all three variables the same
 * value inside a ScopedEnvironment, which restores them afterwards.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualTuning.hpp"

#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorl {
namespace {

TEST(NemotronMultilingualTuningTests, EmptySwitchesFollowTheirVariablesAndConfiguredOnesWin) {
    // When unset, smart speculation and both other switches are on. Only "No", "FALSE" and "0"
    // turn speculation off, so "off", "1" and an empty value keep it on. The two disable variables
    // turn their switch off whenever they are set, even to an empty value.
    const struct {
        std::optional<std::string> value;
        bool speculative;
        bool presenceSwitchOn;
    } cases[] = {
        {std::nullopt, true, true}, {"No", false, false}, {"FALSE", false, false}, {"0", false, false},
        {"off", true, false},       {"1", true, false},   {"", true, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.value.value_or("(unset)"));
        testsupport::ScopedEnvironment environment;
        environment.set("QUORLAUDIO_ENABLE_SMART_SPECULATIVE", testCase.value)
            .set("QUORLAUDIO_DISABLE_TOKEN_PREALLOC", testCase.value)
            .set("QUORLAUDIO_DISABLE_TRIPLE_STAGE", testCase.value);

        const auto followed = NemotronMultilingualTuning{}.resolved();
        EXPECT_EQ(followed.smartSpeculative, testCase.speculative);
        EXPECT_EQ(followed.tokenPreallocation, testCase.presenceSwitchOn);
        EXPECT_EQ(followed.lookAhead, testCase.presenceSwitchOn);

        // Both explicit values are tried under every environment case, showing that the variables
        // never override a configured switch.
        for (const bool configured : {false, true}) {
            const auto fixed = NemotronMultilingualTuning{.smartSpeculative = configured,
                                                          .tokenPreallocation = configured,
                                                          .lookAhead = configured}
                                   .resolved();
            EXPECT_EQ(fixed.smartSpeculative, configured);
            EXPECT_EQ(fixed.tokenPreallocation, configured);
            EXPECT_EQ(fixed.lookAhead, configured);
        }
    }
}

} // namespace
} // namespace quorl

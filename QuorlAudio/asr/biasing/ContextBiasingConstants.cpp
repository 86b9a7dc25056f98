/*
 * Reads the rescorer defaults from the environment and picks a rescorer tier from a vocabulary
 * size. Each default asks the environment again on every call, so a variable changed while running
 * takes effect at the next call. A variable that is unset, or whose value does not parse, falls
 * back to the built-in value.
 */
#include "QuorlAudio/asr/biasing/ContextBiasingConstants.hpp"

#include "platform/sys/Environment.hpp"
#include "platform/text/DecimalFloat.hpp"
#include "platform/text/DecimalInteger.hpp"

namespace quorl {

std::optional<std::int64_t> ContextBiasingConstants::envInt(const std::string& name) {
    const auto value = platform::sys::environmentValue(name);
    // An unset variable gives nullopt without any parsing.
    return value ? platform::text::decimalInteger(*value) : std::nullopt;
}

std::optional<float> ContextBiasingConstants::envFloat(const std::string& name) {
    const auto value = platform::sys::environmentValue(name);
    return value ? platform::text::decimalFloat(*value) : std::nullopt;
}

std::int64_t ContextBiasingConstants::defaultShortTermCbwTaperPivot() {
    return envInt("QUORL_CBW_TAPER_PIVOT").value_or(1);
}

float ContextBiasingConstants::defaultShortTermCbwTaperExponent() {
    return envFloat("QUORL_CBW_TAPER_EXP").value_or(2.0f);
}

float ContextBiasingConstants::defaultSpotterRescueMinSimilarity() {
    return envFloat("QUORL_SPOTTER_MIN_SIM").value_or(0.0f);
}

float ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity() {
    return envFloat("QUORL_SPOTTER_MIN_SIM_MULTI").value_or(0.0f);
}

bool ContextBiasingConstants::defaultSpotterRescueEnabled() {
    // Rescue stays on when the switch yields no value.
    return platform::sys::environmentSwitch("QUORL_SPOTTER_RESCUE").value_or(true);
}

ContextBiasingConstants::VocabSizeConfig ContextBiasingConstants::rescorerConfig(std::int64_t forVocabSize) {
    constexpr float weight = 4.5f;
    // The tier bounds are inclusive: exactly 10 terms stays in the first tier, 11 moves to the
    // second, and 101 reaches the last.
    if (forVocabSize <= largeVocabThreshold) {
        return VocabSizeConfig{.minSimilarity = 0.50f, .cbw = weight};
    }
    if (forVocabSize <= extraLargeVocabThreshold) {
        return VocabSizeConfig{.minSimilarity = 0.55f, .cbw = weight};
    }
    return VocabSizeConfig{.minSimilarity = 0.60f, .cbw = weight};
}

} // namespace quorl

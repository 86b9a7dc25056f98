/*
 * Fills every switch the caller left empty from the environment and returns the copy; switches
 * already configured and the energy-gate settings pass through unchanged.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualTuning.hpp"

#include "platform/sys/Environment.hpp"
#include "platform/text/CaseMapping.hpp"

namespace quorl {

NemotronMultilingualTuning NemotronMultilingualTuning::resolved() const {
    NemotronMultilingualTuning now = *this;
    if (!now.smartSpeculative) {
        const auto value = platform::sys::environmentValue(smartSpeculativeVariable);
        // An unset variable leaves speculative decoding on, and because the value is lowercased
        // first, "FALSE" or "No" switch it off just as "false" does.
        now.smartSpeculative = !(value && disablesSmartSpeculative(*value));
    }
    if (!now.tokenPreallocation) {
        now.tokenPreallocation = !platform::sys::environmentValue("QUORLAUDIO_DISABLE_TOKEN_PREALLOC");
    }
    if (!now.lookAhead) {
        now.lookAhead = !platform::sys::environmentValue("QUORLAUDIO_DISABLE_TRIPLE_STAGE");
    }
    return now;
}

bool NemotronMultilingualTuning::disablesSmartSpeculative(const std::string& value) {
    const std::string lower = platform::text::lowercased(value);
    return lower == "0" || lower == "false" || lower == "no";
}

} // namespace quorl

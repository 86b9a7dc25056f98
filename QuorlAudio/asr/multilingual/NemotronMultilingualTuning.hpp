#pragma once

#include "QuorlAudio/asr/multilingual/NemotronMultilingualEnergyGate.hpp"

#include <optional>
#include <string>

namespace quorl {

// The switches of a multilingual stream's decoding. Each one left empty follows its environment variable,
// read once per chunk, when the chunk starts.
struct NemotronMultilingualTuning {
    // Speculative decoding over batches of blank frames; off only when "QUORLAUDIO_ENABLE_SMART_SPECULATIVE" is
    // 0, false or no in any letter case.
    std::optional<bool> smartSpeculative = std::nullopt;
    // Token inputs reused from step to step; off when "QUORLAUDIO_DISABLE_TOKEN_PREALLOC" is set, to anything.
    std::optional<bool> tokenPreallocation = std::nullopt;
    // The next chunk encoded while this one is decoded; off when "QUORLAUDIO_DISABLE_TRIPLE_STAGE" is set, to
    // anything.
    std::optional<bool> lookAhead = std::nullopt;
    // By default "QUORLAUDIO_VAD_RMS_THRESHOLD" and "QUORLAUDIO_VAD_HANGOVER_CHUNKS", read once in the
    // process's life.
    NemotronMultilingualEnergyGate::Settings energyGate = NemotronMultilingualEnergyGate::Settings::process();

    // Every switch as it stands now: the configured value, else its variable's.
    NemotronMultilingualTuning resolved() const;
    static constexpr const char* smartSpeculativeVariable = "QUORLAUDIO_ENABLE_SMART_SPECULATIVE";
    // Whether the variable's value switches speculative decoding off.
    static bool disablesSmartSpeculative(const std::string& value);
};

} // namespace quorl

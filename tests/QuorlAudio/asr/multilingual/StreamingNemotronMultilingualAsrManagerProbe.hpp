/*
 * Gives tests read and write access to a streaming manager's private members, reached mostly
 * through its stream_ member: models, step buffers, mel extractors and tokenizer from the setup,
 * and the per-stream decoder state, pending audio, transcript, chunk count and batch buffer. Each
 * accessor returns a reference into the live manager, so what it shows changes as the manager
 * processes audio. The mutable accessors and setGate let a test plant state or settings before the
 * next call.
 */
#pragma once

#include "QuorlAudio/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"

namespace quorl {

// Access to a manager's private fields, so tests check what loading and decoding left behind and choose the
// energy gate's settings that a process otherwise reads once from its environment.
class StreamingNemotronMultilingualAsrManagerProbe {
public:
    using Manager = StreamingNemotronMultilingualAsrManager;

    static const NemotronMultilingualModels& models(const Manager& manager) { return manager.stream_.setup().models; }
    static const NemotronMultilingualStreamState& state(const Manager& manager) { return manager.stream_.state(); }
    // Writable models and state let a test change a loaded manager in place, such as narrowing the
    // batch width or planting prefetched encoder outputs before process runs.
    static NemotronMultilingualModels& mutableModels(Manager& manager) { return manager.stream_.setup().models; }
    static NemotronMultilingualStreamState& mutableState(Manager& manager) { return manager.stream_.state(); }
    static const std::optional<NemotronMelExtractor>& melExtractor(const Manager& manager) {
        return manager.stream_.setup().melExtractor;
    }
    static const std::optional<NemotronMelExtractor>& prefetchMelExtractor(const Manager& manager) {
        return manager.stream_.setup().prefetchMelExtractor;
    }
    static const std::shared_ptr<const NemotronMultilingualTokenizer>& tokenizer(const Manager& manager) {
        return manager.stream_.setup().tokenizer;
    }
    static std::int32_t currentPromptId(const Manager& manager) { return manager.stream_.promptId(); }
    static const NemotronMultilingualAudioBuffer& audioBuffer(const Manager& manager) {
        return manager.stream_.audioBuffer_;
    }
    static const NemotronMultilingualTranscript& transcript(const Manager& manager) {
        return manager.stream_.transcript_;
    }
    static std::int64_t processedChunks(const Manager& manager) { return manager.stream_.processedChunks_; }
    // A fresh gate is built from the settings, so whatever the previous gate had tracked, such as
    // a running hangover, is dropped with it.
    static void setGate(Manager& manager, NemotronMultilingualEnergyGate::Settings settings) {
        manager.stream_.gate_ = NemotronMultilingualEnergyGate(settings);
    }
    static const std::shared_ptr<platform::ml::MultiArray>& encoderStepBuf(const Manager& manager) {
        return manager.stream_.setup().stepBuffers.encoderStep;
    }
    static const std::shared_ptr<platform::ml::MultiArray>& encoderProjStepBuf(const Manager& manager) {
        return manager.stream_.setup().stepBuffers.encoderProjStep;
    }
    static const std::shared_ptr<platform::ml::MultiArray>& tokenInputBuf(const Manager& manager) {
        return manager.stream_.setup().stepBuffers.tokenInput;
    }
    static const std::shared_ptr<platform::ml::MultiArray>& encProjBatch(const Manager& manager) {
        // This buffer sits on the stream itself rather than in the setup's step buffers, so each
        // stream owns one and it can be swapped when the window width changes.
        return manager.stream_.encProjBatchReusable_;
    }
    static const std::shared_ptr<platform::ml::MultiArray>& tokenLenBuf(const Manager& manager) {
        return manager.stream_.setup().stepBuffers.tokenLength;
    }
};

} // namespace quorl

/*
 * Checks the streaming end-of-utterance engine against scripted models that record every encoder
 * and decoder call. Audio is appended in buffers of any size and rate, cut into overlapping
 * windows of the chunk size, turned into mel features and decoded, with caches carried from call
 * to call. The helpers build a loaded engine, feed audio in irregular buffers and rebuild the
 * expected window of each encoder call. Each window's features are then compared with those of a
 * fresh NemotronMelExtractor. Further tests cover finish, reset and cleanup, debouncing,
 * resampling, choice of the fused decoder, cached model folders and the debug dump.
 */
#include "QuorlAudio/asr/streaming/StreamingEouAsrManager.hpp"

#include "EouTestModels.hpp"
#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "QuorlAudio/asr/streaming/NemotronMelExtractor.hpp"
#include "QuorlAudio/foundation/ContinuousAudioConverter.hpp"
#include "StreamingTestAudio.hpp"
#include "platform/audio/AudioFormat.hpp"
#include "tests/support/FileContents.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace quorl {
namespace {

using platform::ml::MultiArray;

// Builds an engine of the given chunk size with the default model configuration and loads it from
// the scripted models' folder. The debounce and the debug features can be overridden.
std::unique_ptr<StreamingEouAsrManager> loadedEngine(const EouTestModels& models, StreamingChunkSize chunkSize,
                                                     std::int64_t debounceMs = 1280, bool debugFeatures = false) {
    auto engine = std::make_unique<StreamingEouAsrManager>(StreamingEouAsrManager::Config{
        .configuration = {},
        .chunkSize = chunkSize,
        .eouDebounceMs = debounceMs,
        .debugFeatures = debugFeatures,
    });
    engine->loadModels(models.folder());
    return engine;
}

// Appends the samples in buffers of the sizes in turn, decoding after each buffer.
void feed(StreamingEouAsrManager& engine, const std::vector<float>& samples, std::vector<std::size_t> sizes) {
    // sizes must not be empty, because the turn is taken modulo its length. The last buffer is cut
    // to the samples left.
    std::size_t position = 0;
    for (std::size_t turn = 0; position < samples.size(); ++turn) {
        const std::size_t count = std::min(sizes[turn % sizes.size()], samples.size() - position);
        engine.appendAudio(*monoBuffer(std::span(samples).subspan(position, count)));
        // Decoding after each append makes chunk boundaries fall inside buffers as well as between
        // them.
        engine.processBufferedAudio();
        position += count;
    }
}

// The stream's samples [first, first + count), zero past `available`.
std::vector<float> chunkOf(const std::vector<float>& stream, std::size_t first, std::size_t count) {
    std::vector<float> chunk(count, 0.0f);
    // Copying stops at the end of the stream and leaves the rest zero, like the padded last window
    // the engine decodes in finish.
    for (std::size_t index = 0; index < count && first + index < stream.size(); ++index) {
        chunk[index] = stream[first + index];
    }
    return chunk;
}

// Each encoder call saw the mel features of the expected chunk.
void expectChunks(const EouTestModels& models, const std::vector<std::vector<float>>& chunks, std::size_t firstCall,
                  const std::string& what) {
    // calls() needs a non-const model object, but the models are only read.
    auto& encoder = const_cast<EouTestModels&>(models).encoder();
    const auto calls = encoder.calls();
    // The exact number of calls is asserted, so an extra or missing chunk fails before any
    // features are compared.
    ASSERT_EQ(calls.size(), firstCall + chunks.size()) << what;
    const auto extractor = NemotronMelExtractor::make();
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        const auto& inputs = calls[firstCall + index].inputs;
        const auto expected = extractor.melSpectrogram(chunks[index]);
        EXPECT_EQ(testsupport::valuesOf(*inputs.at("audio_signal").multiArrayValue()), testsupport::valuesOf(*expected))
            << what << ", chunk " << index;
        // audio_length must equal the number of mel frames, the third dimension of the extractor's
        // output.
        EXPECT_EQ(inputs.at("audio_length").multiArrayValue()->value(0), static_cast<double>(expected->shape()[2]))
            << what;
    }
}

std::vector<float> signal(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        // A deterministic signal that changes from sample to sample, so a window taken at a wrong
        // offset gives different features. The sine's argument stays below 0.01 x 9973.
        samples[index] = static_cast<float>(0.3 * std::sin(0.01 * static_cast<double>(index * index % 9973)));
    }
    return samples;
}

TEST(StreamingEouAsrManagerTests, DecodesIrregularBuffersInEveryGeometry) {
    // At 160 ms the window is 2560 samples and the shift 1280, so 2559 samples fall one short of
    // any chunk and 3840 give windows at 0 and 1280. The 320 ms case is 10080 + 2 x 5120 samples
    // plus 77, enough for a third window but not a fourth.
    const struct {
        StreamingChunkSize chunkSize;
        std::size_t samples;
        std::size_t chunks;
        std::int64_t tokenTimeMs;
    } cases[] = {
        {StreamingChunkSize::ms160, 2559, 0, 0},
        {StreamingChunkSize::ms160, 3840, 2, 200},
        {StreamingChunkSize::ms320, 10080 + 2 * 5120 + 77, 3, 720},
        {StreamingChunkSize::ms1280, 40960, 2, 0},
        {StreamingChunkSize::ms1280, 3 * 20480, 3, 2640},
    };
    for (const auto& testCase : cases) {
        const std::string what = "geometry " + std::to_string(chunkSamples(testCase.chunkSize)) + ", " +
                                 std::to_string(testCase.samples) + " samples";
        EouTestModels models(testCase.chunkSize);
        // The first argument is the chunk and the second the frame. Chunk 0 emits ids 1 and 2 and
        // chunk 2 emits id 3, so only the three-chunk cases produce all three tokens.
        models.script(0, 0, {1, 2});
        models.script(2, 1, {3});
        const auto engine = loadedEngine(models, testCase.chunkSize);
        std::vector<std::string> partials;
        engine->setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });
        const auto stream = signal(testCase.samples);
        // Buffer sizes cycle through 1000, 37, 2600 and 1 samples, and none of them lines up with
        // a chunk.
        feed(*engine, stream, {1000, 37, 2600, 1});

        const auto chunk = static_cast<std::size_t>(chunkSamples(testCase.chunkSize));
        const auto shift = static_cast<std::size_t>(shiftSamples(testCase.chunkSize));
        std::vector<std::vector<float>> chunks;
        // Window i starts at i times the shift and is zero-padded past the end of the stream.
        for (std::size_t index = 0; index < testCase.chunks; ++index) {
            chunks.push_back(chunkOf(stream, index * shift, chunk));
        }
        expectChunks(models, chunks, 0, what);
        // Each call's caches are the previous call's outputs, which add one to every element.
        const auto calls = models.encoder().calls();
        for (std::size_t index = 0; index < calls.size(); ++index) {
            for (const char* cache : {"pre_cache", "cache_last_channel", "cache_last_time", "cache_last_channel_len"}) {
                EXPECT_EQ(calls[index].inputs.at(cache).multiArrayValue()->value(0), static_cast<double>(index))
                    << what << ", " << cache;
            }
        }
        // Only the three-chunk cases reach chunk 2's token. Its time depends on the geometry, and
        // the first two tokens lie at 0.
        if (testCase.chunks == 3) {
            EXPECT_EQ(engine->getTokenTimestampsMs(), (std::vector<std::int64_t>{0, 0, testCase.tokenTimeMs})) << what;
            EXPECT_EQ(engine->getRawTokenStrings(), (std::vector<std::string>{"\u2581he", "llo", "\u2581world"}));
            // The word-piece tokens join into hello after chunk 0 and hello world after chunk 2.
            // Chunk 1 adds nothing and fires no callback.
            EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello world"})) << what;
        }
    }
}

TEST(StreamingEouAsrManagerTests, FinishDecodesEveryBufferedChunkAndThePaddedRemainder) {
    EouTestModels models(StreamingChunkSize::ms160);
    models.script(0, 0, {1});
    models.script(2, 0, {3});
    const auto engine = loadedEngine(models, StreamingChunkSize::ms160);
    // 3840 + 100 samples give two full windows, at 0 and 1280. The 1380 samples from 2560 onward
    // are then decoded in finish as a zero-padded window.
    const auto stream = signal(3840 + 100);
    engine->appendAudio(*monoBuffer(stream));

    // The tokens of chunks 0 and 2 join as two words.
    EXPECT_EQ(engine->finish(), "he world");
    expectChunks(models, {chunkOf(stream, 0, 2560), chunkOf(stream, 1280, 2560), chunkOf(stream, 2560, 2560)}, 0,
                 "finish");
    // finish clears the partial transcript and the timestamps. A second finish decodes nothing
    // more and leaves three encoder calls.
    EXPECT_EQ(engine->getPartialTranscript(), "");
    EXPECT_TRUE(engine->getTokenTimestampsMs().empty());
    EXPECT_EQ(engine->finish(), "");
    EXPECT_EQ(models.encoder().calls().size(), 3u);
}

TEST(StreamingEouAsrManagerTests, AudioAtAnotherRateGoesThroughOneResamplerForTheStream) {
    EouTestModels models(StreamingChunkSize::ms160);
    const auto engine = loadedEngine(models, StreamingChunkSize::ms160);
    // A quarter second at 48 kHz: 12000 samples of a 440 Hz tone.
    std::vector<float> fast(48000 / 4);
    for (std::size_t index = 0; index < fast.size(); ++index) {
        fast[index] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * index / 48000.0));
    }
    const auto format = *platform::audio::AudioFormat::make(platform::audio::CommonFormat::float32, 48000, 1, false);
    const auto bufferOf = [&](std::span<const float> samples) {
        auto buffer = platform::audio::PCMBuffer::make(format, static_cast<std::uint32_t>(samples.size()));
        std::ranges::copy(samples, buffer->floatChannelData()[0]);
        buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
        return buffer;
    };
    // The audio is appended in 1024-sample buffers, the last one shorter, and decoded after each
    // buffer.
    for (std::size_t position = 0; position < fast.size(); position += 1024) {
        engine->appendAudio(
            *bufferOf(std::span(fast).subspan(position, std::min<std::size_t>(1024, fast.size() - position))));
        engine->processBufferedAudio();
    }
    engine->finish();

    // The expected input is the whole signal converted in one go, tail included. A match shows the
    // engine carries one converter's state across buffers.
    ContinuousAudioConverter onePiece(16000);
    std::vector<float> converted = onePiece.convert(*bufferOf(fast));
    const auto tail = onePiece.finish();
    converted.insert(converted.end(), tail.begin(), tail.end());
    std::vector<std::vector<float>> chunks;
    std::size_t first = 0;
    // Full 2560-sample windows every 1280 samples, then the padded remainder that finish decodes.
    for (; first + 2560 <= converted.size(); first += 1280) {
        chunks.push_back(chunkOf(converted, first, 2560));
    }
    chunks.push_back(chunkOf(converted, first, 2560));
    expectChunks(models, chunks, 0, "48 kHz stream");
}

TEST(StreamingEouAsrManagerTests, ConfirmsAnEndOfUtteranceAfterTheDebounce) {
    EouTestModels models(StreamingChunkSize::ms1280);
    models.scriptEndOfUtterance(0, 0);
    models.script(1, 0, {1});
    models.script(1, 1, {RnntDecoder::eouId});
    models.scriptEndOfUtterance(2, 5);
    const auto engine = loadedEngine(models, StreamingChunkSize::ms1280);
    std::vector<std::string> events;
    engine->setPartialCallback([&](const std::string& text) { events.push_back("partial " + text); });
    engine->setEouCallback([&](const std::string& text) { events.push_back("eou " + text); });
    const testsupport::RecordingLogSink log;

    // Chunk 0 starts a candidate, chunk 1's word cancels it, chunk 2 starts another, chunk 3 confirms it.
    feed(*engine, signal(4 * 20480), {20480});
    EXPECT_EQ(events, (std::vector<std::string>{"partial he", "eou he"}));
    EXPECT_TRUE(engine->eouDetected());
    // One confirmed end at 4 x 1280 = 5120 ms, after four chunk shifts.
    EXPECT_EQ(engine->getEouTimestampsMs(), std::vector<std::int64_t>{4 * 1280});
    const auto lines = log.messages("StreamingEOU");
    EXPECT_NE(std::ranges::find(lines, "EOU confirmed at chunk 3 after 1280ms silence"), lines.end());

    // The two extra chunks have no script, so no new partial or end of utterance is reported.
    // Detection stays set through finish, and only reset clears it.
    feed(*engine, signal(2 * 20480), {20480});
    EXPECT_EQ(events.size(), 2u);
    engine->finish();
    EXPECT_TRUE(engine->eouDetected());
    engine->reset();
    EXPECT_FALSE(engine->eouDetected());
}

TEST(StreamingEouAsrManagerTests, ResetStartsAFreshStreamAndCleanupReleasesTheModels) {
    EouTestModels models(StreamingChunkSize::ms160);
    models.script(0, 1, {1});
    models.script(1, 0, {5});
    models.script(2, 1, {1});
    const auto engine = loadedEngine(models, StreamingChunkSize::ms160);
    std::vector<std::string> partials;
    engine->setPartialCallback([&](const std::string& text) { partials.push_back(text); });

    // One window of audio. finish then decodes the padded remainder as chunk 1, whose token adds
    // the second word.
    feed(*engine, signal(2560), {2560});
    EXPECT_EQ(engine->finish(), "he again");
    // After finish the timeline carries on: chunk 2's token lies at (2 x 2 + 1) x 40 ms.
    feed(*engine, signal(2560), {2560});
    EXPECT_EQ(engine->getTokenTimestampsMs(), std::vector<std::int64_t>{200});
    // 500 buffered samples that reset discards, so the following finish returns empty.
    engine->appendAudio(*monoBuffer(signal(500)));
    engine->reset();
    EXPECT_EQ(engine->getPartialTranscript(), "");
    EXPECT_TRUE(engine->getTokenTimestampsMs().empty());
    EXPECT_EQ(engine->finish(), "");
    feed(*engine, signal(2560), {2560});
    const auto calls = models.encoder().calls();
    ASSERT_EQ(calls.size(), 4u);
    // The fourth encoder call starts from fresh caches after reset. The last decoder call's target
    // is 1026, not a token id emitted before the reset.
    EXPECT_EQ(calls[3].inputs.at("cache_last_channel_len").multiArrayValue()->value(0), 0.0);
    EXPECT_EQ(models.decoder().calls().back().inputs.at("targets").multiArrayValue()->value(0), 1026.0);

    const testsupport::RecordingLogSink log;
    engine->cleanup();
    EXPECT_EQ(log.messages("StreamingEOU").back(), "StreamingEouAsrManager resources cleaned up");
    EXPECT_EQ(engine->getPartialTranscript(), "");
    // 2000 samples are fewer than the 2560-sample window, so processing finds no chunk due and
    // needs no models.
    engine->appendAudio(*monoBuffer(signal(2000)));
    EXPECT_NO_THROW(engine->processBufferedAudio());
    // 1000 more samples make 3000, so a chunk is due, and with the models released both processing
    // and finish throw.
    engine->appendAudio(*monoBuffer(signal(1000)));
    EXPECT_THROW(engine->processBufferedAudio(), ASRError);
    EXPECT_THROW(engine->finish(), ASRError);

    engine->loadModels(models.folder());
    engine->reset();
    partials.clear();
    // The scripted models count encoder calls across the reload, so the next chunk is call 4.
    models.script(4, 0, {3});
    feed(*engine, signal(2560), {2560});
    EXPECT_EQ(partials, std::vector<std::string>{"world"});
}

TEST(StreamingEouAsrManagerTests, ModelsMissingWhenAChunkIsDueKeepTheAudio) {
    StreamingEouAsrManager engine;
    // An engine that was never loaded finishes empty without throwing, but a due chunk needs the
    // models.
    EXPECT_EQ(engine.finish(), "");
    engine.injectSilence(0.5);
    EXPECT_THROW(engine.processBufferedAudio(), ASRError);
    EouTestModels models(StreamingChunkSize::ms160);
    engine.loadModels(models.folder());
    engine.injectSilence(0.5);
    engine.processBufferedAudio();
    // 8000 injected samples make five chunks; the loaded models cleared the buffer first.
    EXPECT_EQ(models.encoder().calls().size(), 5u);
    // The name carries 630ms for the 320 ms chunk size, matching a 10080-sample window at 16 kHz.
    EXPECT_EQ(StreamingEouAsrManager(
                  StreamingEouAsrManager::Config{.configuration = {}, .chunkSize = StreamingChunkSize::ms320})
                  .displayName(),
              "Parakeet EOU 120M (630ms)");
}

TEST(StreamingEouAsrManagerTests, TheFusedDecoderIsUsedOnlyWhenAskedForExactly) {
    // The fused decoder is used only when QUORL_EOU_FUSED is exactly 1 and the fused model exists;
    // true and 01 do not count. An explicit fusedDecoder setting overrides the variable in either
    // direction.
    const struct {
        std::optional<std::string> value;
        std::optional<bool> configured;
        bool writeFused;
        bool fused;
    } cases[] = {
        {"1", std::nullopt, true, true},   {"true", std::nullopt, true, false},
        {"01", std::nullopt, true, false}, {std::nullopt, std::nullopt, true, false},
        {"1", std::nullopt, false, false}, {std::nullopt, true, true, true},
        {"1", false, true, false},
    };
    for (const auto& testCase : cases) {
        testsupport::ScopedEnvironment environment;
        environment.set("QUORL_EOU_FUSED", testCase.value);
        EouTestModels models(StreamingChunkSize::ms160);
        if (testCase.writeFused) {
            models.writeFusedModel();
        }
        const testsupport::RecordingLogSink log;
        const auto engine = std::make_unique<StreamingEouAsrManager>(StreamingEouAsrManager::Config{
            .configuration = {}, .chunkSize = StreamingChunkSize::ms160, .fusedDecoder = testCase.configured});
        engine->loadModels(models.folder());
        feed(*engine, signal(2560), {2560});
        // Exactly one decoder path runs: either the fused model's or the separate decoder's.
        EXPECT_EQ(!models.fused().calls().empty(), testCase.fused) << testCase.value.value_or("unset");
        EXPECT_EQ(models.decoder().calls().empty(), testCase.fused) << testCase.value.value_or("unset");
        // Asking for the fused decoder without its model is logged, and decoding uses the separate
        // decoder instead.
        if (!testCase.writeFused) {
            const auto lines = log.messages("StreamingEOU");
            EXPECT_NE(std::ranges::find_if(lines,
                                           [](const std::string& line) {
                                               return line.starts_with(
                                                   "QUORL_EOU_FUSED=1 set but decoder_joint_decision_fused.mlmodelc");
                                           }),
                      lines.end());
        }
    }
}

TEST(StreamingEouAsrManagerTests, LoadsCachedModelsFromTheRepositoryFolderUnderTheBase) {
    EouTestModels models(StreamingChunkSize::ms320);
    const testsupport::TemporaryFolder base;
    // The engine looks under base/parakeet-eou-streaming/ followed by the chunk size, and the copy
    // puts the scripted models there.
    const auto modelFolder = base.path() / "parakeet-eou-streaming" / "320ms";
    std::filesystem::create_directories(modelFolder);
    std::filesystem::copy(models.folder(), modelFolder, std::filesystem::copy_options::recursive);
    StreamingEouAsrManager engine(StreamingEouAsrManager::Config{
        .configuration = {}, .chunkSize = StreamingChunkSize::ms320, .eouDebounceMs = 1280, .debugFeatures = false});
    const testsupport::RecordingLogSink log;
    platform::ml::ModelConfiguration cpuOnly;
    cpuOnly.computeUnits = platform::ml::ComputeUnits::cpuOnly;
    // The engine keeps the configuration it is passed, and that configuration reaches every model
    // load.
    engine.loadModels(base.path(), cpuOnly, {});
    EXPECT_EQ(log.messages("StreamingEOU").front(), "Using cached Parakeet EOU models at " + modelFolder.string());
    EXPECT_EQ(engine.configuration().computeUnits, platform::ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(models.encoder().loads().back().configuration.computeUnits, platform::ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(models.encoder().loads().back().bundlePath, modelFolder / "streaming_encoder.mlmodelc");
}

TEST(StreamingEouAsrManagerTests, TheDebugDumpIsValidJson) {
    EouTestModels models(StreamingChunkSize::ms160);
    const auto engine = loadedEngine(models, StreamingChunkSize::ms160, 1280, true);
    feed(*engine, signal(3840), {3840});
    const auto path = models.folder() / "features.json";
    engine->saveDebugFeatures(path);
    const auto document = nlohmann::json::parse(testsupport::fileContents(path));
    // 3840 samples at 160 ms make two chunks, each 128 mel bins by 17 frames. That gives 4352
    // values, with the first chunk's values first in the extractor's layout.
    EXPECT_EQ(document.at("count"), 2 * 128 * 17);
    ASSERT_EQ(document.at("mel_features").size(), 2u * 128 * 17);
    const auto firstChunk = NemotronMelExtractor::make().melSpectrogram(chunkOf(signal(3840), 0, 2560));
    EXPECT_FLOAT_EQ(document.at("mel_features")[5].get<float>(), firstChunk->data<float>()[5]);
    // Saving into a folder that does not exist throws instead of creating the folder.
    EXPECT_THROW(engine->saveDebugFeatures(models.folder() / "missing" / "features.json"),
                 std::filesystem::filesystem_error);
}

} // namespace
} // namespace quorl

/*
 * Checks how audio becomes model-ready chunks. StreamingChunkQueue slices a float stream into
 * overlapping windows. LSEENDFeatureProvider turns enqueued audio into emitted inputs, each
 * carrying a mel window, a decoder mask and a warm-up count. The helpers build a repeatable
 * signal, copy MultiArray contents into vectors, drain every chunk a provider can emit, and count
 * the samples that complete a number of chunks. The tests compare one-shot feeding against
 * piecewise, resampled, drained, reset and rolled-back feeding, so any change to buffering must
 * keep the emitted windows identical across all of those paths.
 */
#include "QuorlAudio/diarization/streaming/LSEENDFeatureProvider.hpp"
#include "QuorlAudio/diarization/streaming/StreamingChunkQueue.hpp"
#include "QuorlAudio/foundation/AudioConverter.hpp"
#include "tests/QuorlAudio/diarization/streaming/LSEENDTestModel.hpp"
#include "tests/support/MultiArrayValues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

namespace quorl {
namespace {

using testing::smallLSEENDMetadata;

// Two tones, so every mel band moves from frame to frame.
std::vector<float> speech(std::size_t count, std::size_t offset = 0) {
    // offset shifts the time index, so speech(3200, n) continues the waveform exactly where
    // speech(n) stopped; the rollback test relies on this.
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        const auto t = static_cast<float>(index + offset);
        samples[index] = 0.3f * std::sin(t * 0.05f) + 0.1f * std::sin(t * 0.31f) * std::sin(t * 0.001f);
    }
    return samples;
}

// Reads elements by flat index, so windows and masks can be compared with == once the provider has
// moved on.
std::vector<float> values(const platform::ml::MultiArray& array) {
    std::vector<float> result(array.count());
    for (std::size_t index = 0; index < result.size(); ++index) {
        result[index] = static_cast<float>(array.value(index));
    }
    return result;
}

// Every chunk the provider can emit now: its mel window, mask and warm-up.
struct Emitted {
    std::vector<std::vector<float>> windows;
    std::vector<std::vector<float>> masks;
    std::vector<int> warmups;
};

// Copies each input's arrays before the next emitNextChunk call and stops at the first null.
Emitted emitAll(LSEENDFeatureProvider& provider) {
    Emitted emitted;
    while (const auto* input = provider.emitNextChunk()) {
        emitted.windows.push_back(values(*input->melFeatures()));
        emitted.masks.push_back(values(*input->decoderMask()));
        emitted.warmups.push_back(input->warmupFrames());
    }
    return emitted;
}

// Samples of the stream that complete `chunks` audio chunks, the queue's leading zeros counted.
std::size_t samplesFor(const LSEENDMetadata& metadata, int chunks) {
    // Each chunk needs chunkSize * subsampling * hopLength samples, and the first window also
    // needs fft - hopLength, of which fft / 2 are the queue's own leading zeros. For example, with
    // chunkSize 10, subsampling 10, hopLength 160 and nFFT 512, one chunk needs 16000 + 512 - 160
    // - 256 = 16096 samples.
    const int fft = metadata.nFFT();
    return static_cast<std::size_t>(chunks * metadata.chunkSize * metadata.subsampling * metadata.hopLength + fft -
                                    metadata.hopLength - fft / 2);
}

TEST(StreamingChunkQueueTest, ANegativeRightContextShortensTheWindowButNotTheAdvance) {
    // The numbers fit 14 leading zeros, a window of (7 + 40 - 2) * 2 = 90 floats and an advance of
    // 40 * 2 = 80: 14 + 100 = 114 floats are unread, and 114 - 80 leaves 34.
    StreamingChunkQueue queue(40, 7, -2, 2);
    EXPECT_FALSE(queue.isEmpty());
    EXPECT_EQ(queue.unreadFloats(), 14);
    std::vector<float> values(100);
    std::iota(values.begin(), values.end(), 1.0f);
    queue.append(values);
    EXPECT_EQ(queue.readyChunks(), 1);

    const auto window = queue.popNextChunk();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), 90u);
    // Index 13 is the last leading zero and index 14 the first appended value.
    EXPECT_EQ((*window)[13], 0.0f);
    EXPECT_EQ((*window)[14], 1.0f);
    EXPECT_EQ(queue.unreadFloats(), 34);
    EXPECT_FALSE(queue.popNextChunk());

    // 34 + 70 = 104 unread floats cover one 90-float window. It starts at stream position 80,
    // which is appended value 80 - 14 + 1 = 67, and 104 - 80 = 24 floats remain.
    queue.append(std::span<const float>(values).first(70));
    EXPECT_EQ(queue.readyChunks(), 1);
    const auto all = queue.popAllChunks();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->front(), 67.0f);
    EXPECT_EQ(queue.unreadFloats(), 24);

    // A reset brings back only the leading zeros.
    queue.reset();
    EXPECT_EQ(queue.unreadFloats(), 14);
}

TEST(StreamingChunkQueueTest, AWindowOfSeveralChunksKeepsTheContextOfTheNext) {
    // Here 2 leading zeros plus 11 values make 13 floats. Windows of 7 that advance by 4 end at 7
    // and at 11, so two are ready, and popAllChunks returns the 11 floats that span both. 13 - 8 =
    // 5 floats stay, short of the 7 the next window needs.
    StreamingChunkQueue queue(4, 2, 1, 1);
    queue.append(std::vector<float>(11, 1.0f));
    EXPECT_EQ(queue.readyChunks(), 2);
    EXPECT_EQ(queue.popAllChunks()->size(), 11u);
    EXPECT_EQ(queue.unreadFloats(), 5);
    EXPECT_FALSE(queue.hasChunk());
}

TEST(LSEENDFeatureProviderTest, TheWarmupSpreadsOverChunksAndRestartsAfterAReset) {
    auto metadata = smallLSEENDMetadata();
    // A convDelay of 25 frames over chunks of 10 gives warm-up counts of 10, 10 and 5, then 0. The
    // third chunk's mask zeroes its first 5 frames and keeps the rest, hence the sum of 5. The
    // second round shows that a reset starts the count again.
    metadata.chunkSize = 10;
    metadata.convDelay = 25;
    LSEENDFeatureProvider provider(metadata);
    for (int round = 0; round < 2; ++round) {
        provider.enqueueAudio(speech(samplesFor(metadata, 5)), std::nullopt, true);
        EXPECT_EQ(provider.readyChunks(), 5);
        const auto emitted = emitAll(provider);
        EXPECT_EQ(emitted.warmups, (std::vector<int>{10, 10, 5, 0, 0}));
        EXPECT_EQ(std::accumulate(emitted.masks[2].begin(), emitted.masks[2].end(), 0.0f), 5.0f);
        EXPECT_EQ(emitted.masks[2][4], 0.0f);
        EXPECT_EQ(emitted.masks[2][5], 1.0f);
        provider.reset();
    }
}

TEST(LSEENDFeatureProviderTest, WindowsHoldTheContextAndTheFirstNormalisedFrameIsZero) {
    const auto metadata = smallLSEENDMetadata();
    LSEENDFeatureProvider provider(metadata);
    // One sample short of a chunk emits nothing, and the single extra sample completes it, which
    // pins samplesFor to the exact threshold.
    provider.enqueueAudio(speech(samplesFor(metadata, 1) - 1), std::nullopt, true);
    EXPECT_EQ(provider.emitNextChunk(), nullptr);
    provider.enqueueAudio(speech(1), std::nullopt, false);
    const auto emitted = emitAll(provider);
    ASSERT_EQ(emitted.windows.size(), 1u);
    const auto& window = emitted.windows[0];
    const auto mels = static_cast<std::size_t>(metadata.nMels);
    EXPECT_EQ(window.size(), static_cast<std::size_t>(metadata.melFrames()) * mels);
    const auto frame = [&](std::size_t index) {
        return std::vector<float>(window.begin() + static_cast<long>(index * mels),
                                  window.begin() + static_cast<long>((index + 1) * mels));
    };
    // Frame 0 lies in the zero left context. Frame contextSize is the first frame from audio and
    // is normalised to zero, while the frame after it is not.
    const auto context = static_cast<std::size_t>(metadata.contextSize);
    EXPECT_EQ(frame(0), std::vector<float>(mels, 0.0f));
    EXPECT_EQ(frame(context), std::vector<float>(mels, 0.0f));
    EXPECT_NE(frame(context + 1), std::vector<float>(mels, 0.0f));
    EXPECT_EQ(emitted.warmups, (std::vector<int>{3}));
}

TEST(LSEENDFeatureProviderTest, FramesDoNotDependOnHowTheAudioArrives) {
    const auto metadata = smallLSEENDMetadata();
    // The 500 extra samples and the drain carry the count past four chunks, to the six checked
    // below.
    const auto audio = speech(samplesFor(metadata, 4) + 500);
    LSEENDFeatureProvider whole(metadata);
    whole.enqueueAudio(audio, std::nullopt, true);
    whole.drainRightContextWithSilence(true);
    const auto expected = emitAll(whole);

    LSEENDFeatureProvider pieces(metadata);
    Emitted emitted;
    // Pieces of 777 samples cross chunk boundaries at shifting offsets, and the third argument
    // alternates because 777 is odd. Neither the split nor that flag may change any window.
    for (std::size_t start = 0; start < audio.size(); start += 777) {
        const auto piece =
            std::span<const float>(audio).subspan(start, std::min<std::size_t>(777, audio.size() - start));
        pieces.enqueueAudio(piece, std::nullopt, start % 2 == 0);
        const auto some = emitAll(pieces);
        emitted.windows.insert(emitted.windows.end(), some.windows.begin(), some.windows.end());
    }
    pieces.drainRightContextWithSilence(false);
    const auto rest = emitAll(pieces);
    emitted.windows.insert(emitted.windows.end(), rest.windows.begin(), rest.windows.end());
    EXPECT_EQ(emitted.windows.size(), 6u);
    EXPECT_EQ(emitted.windows, expected.windows);
}

TEST(LSEENDFeatureProviderTest, AudioAtAnotherRateIsResampledAsOneStream) {
    const auto metadata = smallLSEENDMetadata();
    // 48000 / 8000 = 6, so six times the samples gives the resampled stream the length the other
    // tests use.
    const auto audio = speech(6 * samplesFor(metadata, 4) + 500);
    LSEENDFeatureProvider whole(metadata);
    whole.enqueueAudio(AudioConverter(8000).resample(audio, 48000), std::nullopt, true);
    whole.drainRightContextWithSilence(true);
    const auto expected = emitAll(whole);

    LSEENDFeatureProvider pieces(metadata);
    // Feeding 5000 samples and then resetting checks that reset also drops whatever the resampling
    // stage holds, so the second pass must match a fresh one-shot conversion.
    const auto stream = [&](std::size_t length) {
        for (std::size_t start = 0; start < length; start += 1024) {
            pieces.enqueueAudio(
                std::span<const float>(audio).subspan(start, std::min<std::size_t>(1024, length - start)), 48000.0,
                true);
        }
    };
    stream(5000);
    pieces.reset();
    stream(audio.size());
    pieces.drainRightContextWithSilence(true);
    const auto emitted = emitAll(pieces);
    EXPECT_GT(emitted.windows.size(), 4u);
    EXPECT_EQ(emitted.windows, expected.windows);
}

TEST(LSEENDFeatureProviderTest, TheDrainLeavesWholeChunksOfAudio) {
    const auto metadata = smallLSEENDMetadata();
    // Even with no audio, the drain pads with silence until the unread floats past the context
    // form whole chunks, and at least one chunk is ready.
    for (const std::size_t samples : {0u, 1u, 3000u, 9999u}) {
        LSEENDFeatureProvider provider(metadata);
        provider.enqueueAudio(speech(samples), std::nullopt, false);
        provider.drainRightContextWithSilence(false);
        const auto queue = provider.takeSnapshot().audioQueue;
        EXPECT_EQ((queue.unreadFloats() - queue.contextFloats()) % provider.samplesPerChunk(), 0) << samples;
        EXPECT_GT(queue.readyChunks(), 0) << samples;
    }
}

TEST(LSEENDFeatureProviderTest, RollbackRestoresTheStreamWithOrWithoutTheModelState) {
    const auto metadata = smallLSEENDMetadata();
    for (const bool keepingState : {true, false}) {
        LSEENDFeatureProvider provider(metadata);
        provider.enqueueAudio(speech(samplesFor(metadata, 1)), std::nullopt, true);
        // Marks the first chunk's state with 1 so the restored state can be told apart from the
        // later one.
        provider.emitNextChunk()->state().encRetScale()->setValue(0, 1);
        provider.enqueueAudio(speech(3200, samplesFor(metadata, 1)), std::nullopt, true);
        auto snapshot = provider.takeSnapshot();

        auto* input = provider.emitNextChunk();
        const auto window = values(*input->melFeatures());
        input->state().encRetScale()->setValue(0, 2);
        provider.enqueueAudio(speech(9000), std::nullopt, true);
        // With keepingState true, the state written during the rolled-back chunk (2) survives;
        // with false, the snapshot's state (1) returns. In both cases the audio goes back to the
        // snapshot point and the later 9000 samples are dropped.
        provider.rollback(std::move(snapshot), keepingState);

        EXPECT_EQ(provider.readyChunks(), 1);
        input = provider.emitNextChunk();
        EXPECT_EQ(values(*input->melFeatures()), window);
        EXPECT_EQ(input->warmupFrames(), 0);
        EXPECT_EQ(input->state().encRetScale()->value(0), keepingState ? 2 : 1);
        // The enc_scale_new output is backed by the state's own array, so a prediction writes the
        // new scale into the state in place.
        EXPECT_EQ(input->predictionOptions().outputBackings.at("enc_scale_new"), input->state().encRetScale());
        EXPECT_EQ(provider.emitNextChunk(), nullptr);
    }
}

} // namespace
} // namespace quorl

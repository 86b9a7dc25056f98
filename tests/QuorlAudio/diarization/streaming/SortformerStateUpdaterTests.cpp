/*
 * Exercises the streaming state update of the diarization pipeline. Each call takes one chunk of
 * pre-encoder embeddings, plus speaker probabilities covering cache, FIFO and chunk frames. It
 * returns the chunk's confirmed core predictions and tentative right-context predictions, moves
 * core frames into the FIFO and, once the FIFO passes its length, moves an update period of frames
 * into the speaker cache. The run helper builds both flat buffers from the per-frame functions of
 * a Step, so a test states only the frame counts and the values it checks. Later tests cover
 * refused inputs, context-only and ragged chunks, silence averaging, cache compression and top-k
 * selection.
 */
#include "QuorlAudio/diarization/streaming/SortformerStateUpdater.hpp"

#include "QuorlAudio/diarization/streaming/config/SortformerError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace quorl {
namespace {

constexpr int S = SortformerConfig::numSpeakers;
constexpr int D = SortformerConfig::preEncoderDims;

// Per-frame values of a model step: the embedding value of chunk frame t, and the probability of speaker s in
// output frame t (counting cache, FIFO and chunk frames together).
struct Step {
    int leftContext = 0;
    int core = 0;
    int rightContext = 0;
    // A constant embedding keeps chunk contents irrelevant unless a test sets them, and 0.9 for
    // every speaker keeps each frame above the 0.2 silence threshold of the default preset.
    std::function<float(int)> embedding = [](int) { return 0.0F; };
    std::function<float(int, int)> probability = [](int, int) { return 0.9F; };
};

StreamingUpdateResult run(const SortformerStateUpdater& updater, SortformerStreamingState& state, const Step& step) {
    // The chunk spans left context, core and right context, and only the core frames are confirmed
    // and pushed.
    const int chunkFrames = step.leftContext + step.core + step.rightContext;
    // Frame-major layout: frame t fills floats t × D up to t × D + D − 1 with a single value.
    std::vector<float> chunk(static_cast<std::size_t>(chunkFrames * D));
    for (int t = 0; t < chunkFrames; ++t) {
        std::fill_n(chunk.begin() + t * D, D, step.embedding(t));
    }
    // This is read before the call because streamingUpdate grows the FIFO and the cache, and their
    // lengths set how many prediction rows this step needs.
    const int frames = state.spkcacheLength + state.fifoLength + chunkFrames;
    std::vector<float> preds(static_cast<std::size_t>(frames * S));
    for (int t = 0; t < frames; ++t) {
        for (int s = 0; s < S; ++s) {
            preds[static_cast<std::size_t>(t * S + s)] = step.probability(t, s);
        }
    }
    // Only the contexts are passed as counts, so the core is whatever the chunk holds beyond them.
    return updater.streamingUpdate(state, chunk, preds, step.leftContext, step.rightContext);
}

// Holds the consecutive floats begin, begin + 1, …, end − 1, matching runs of flat prediction
// indices.
std::vector<float> iota(int begin, int end) {
    std::vector<float> values(static_cast<std::size_t>(end - begin));
    std::iota(values.begin(), values.end(), static_cast<float>(begin));
    return values;
}

TEST(SortformerStateUpdaterTests, DefaultPresetConfirmsCoresAndCompressesTheCacheOnItsFirstOverflow) {
    const SortformerConfig& config = SortformerConfig::defaultConfig();
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    // Makes each probability equal to its own flat index, so expected slices of the output read as
    // index ranges.
    const auto flatIndex = [](int t, int s) { return static_cast<float>(t * S + s); };

    // With an empty cache and FIFO and no left context, the 6 core frames are output frames 0–5
    // (indices 0–23) and the 7 right-context frames follow as 24–51.
    const auto first = run(updater, state, {.core = 6, .rightContext = 7, .probability = flatIndex});
    EXPECT_EQ(first.confirmed, iota(0, 24));
    EXPECT_EQ(first.tentative, iota(24, 52));
    EXPECT_EQ(state.fifoLength, 6);

    // The FIFO's 6 frames and 1 left-context frame now come first, so the core starts at output
    // frame 7 (index 28) and the right context at frame 13 (index 52).
    const auto second = run(updater, state, {.leftContext = 1, .core = 6, .rightContext = 7, .probability = flatIndex});
    // The FIFO keeps its old frames' predictions as read from rows 0–5 of this step, followed by
    // the newly confirmed core.
    std::vector<float> fifoPreds = iota(0, 24);
    fifoPreds.insert(fifoPreds.end(), second.confirmed.begin(), second.confirmed.end());
    EXPECT_EQ(state.fifoPreds, fifoPreds);
    EXPECT_EQ(second.confirmed, iota(28, 52));
    EXPECT_EQ(second.tentative, iota(52, 80));
    EXPECT_EQ(second.confirmedFrameCount(), 6);
    EXPECT_EQ(second.tentativeFrameCount(), 7);
    EXPECT_EQ(state.fifoLength, 12);

    // Five more steps bring the FIFO to 12 + 30 = 42 frames, past its length of 40, so one update
    // period of 31 frames moves to the cache and 11 stay.
    const Step later{.leftContext = 1, .core = 6, .rightContext = 7};
    for (int step = 3; step <= 7; ++step) {
        run(updater, state, later);
    }
    EXPECT_EQ(state.fifoLength, 11);
    EXPECT_EQ(state.spkcacheLength, 31);
    // Until the cache first overflows it carries no predictions of its own.
    EXPECT_FALSE(state.spkcachePreds.has_value());

    // Records each distinct cache length, in order, until compression first sets spkcachePreds.
    std::vector<int> cacheLengths;
    while (!state.spkcachePreds) {
        run(updater, state, later);
        if (cacheLengths.empty() || cacheLengths.back() != state.spkcacheLength) {
            cacheLengths.push_back(state.spkcacheLength);
        }
    }
    // The cache grows by 31 per pop until 186 + 31 would pass its 188 slots, and compression then
    // cuts it to exactly 188.
    EXPECT_EQ(cacheLengths, (std::vector<int>{31, 62, 93, 124, 155, 186, 188}));
    EXPECT_EQ(state.spkcache.size(), static_cast<std::size_t>(188 * D));
    ASSERT_EQ(state.spkcachePreds->size(), static_cast<std::size_t>(188 * S));
    // A row whose probabilities are all zero is a silence slot: 4 speakers × 3 slots each = 12.
    int silenceSlots = 0;
    for (int j = 0; j < 188; ++j) {
        const auto row = state.spkcachePreds->begin() + j * S;
        silenceSlots += std::all_of(row, row + S, [](float p) { return p == 0.0F; }) ? 1 : 0;
    }
    EXPECT_EQ(silenceSlots, 12);
}

TEST(SortformerStateUpdaterTests, InputsTooShortForTheStateAreRefusedWithTheirNumbers) {
    const SortformerConfig& config = SortformerConfig::defaultConfig();
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    // After this step the FIFO holds 6 frames, and each case offers a 14-frame chunk with 1 left
    // and 7 right context frames.
    run(updater, state, {.core = 6, .rightContext = 7});
    const std::vector<float> chunk(14 * D);
    // The FIFO needs 6 × 4 = 24 predictions, the contexts alone need 8 × 512 = 4096 floats, the
    // FIFO plus left context and 6 core frames need 13 × 4 = 52, and all 20 frames need 80. Each
    // case passes the checks listed before it and falls one short on its own.
    const struct {
        std::size_t predsCount;
        std::size_t chunkCount;
        SortformerError::Kind kind;
        std::string detail;
    } cases[] = {
        {23, chunk.size(), SortformerError::Kind::insufficientPredsLength,
         "Not enough predictions for FIFO in streaming update: 24 > 23"},
        {80, 7 * D, SortformerError::Kind::insufficientChunkLength,
         "Not enough chunk embeddings for streaming update: 4096 > 3584"},
        {51, chunk.size(), SortformerError::Kind::insufficientPredsLength,
         "Not enough predictions for chunk in streaming update: 52 > 51"},
        {79, chunk.size(), SortformerError::Kind::insufficientPredsLength,
         "Not enough predictions for tentative predictions in streaming update: 80 > 79"},
    };
    for (const auto& c : cases) {
        // A fresh copy lets every case start from the same one-step state.
        SortformerStreamingState copy = state;
        const std::vector<float> preds(c.predsCount, 0.9F);
        try {
            updater.streamingUpdate(copy, std::span(chunk).first(c.chunkCount), preds, 1, 7);
            ADD_FAILURE() << c.detail;
        } catch (const SortformerError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.detail(), c.detail);
            // A refused update leaves the FIFO as it was.
            EXPECT_EQ(copy.fifoLength, 6);
            EXPECT_EQ(copy.fifo.size(), static_cast<std::size_t>(6 * D));
        }
    }
}

TEST(SortformerStateUpdaterTests, AChunkOfContextsOnlyConfirmsNothingAndAPartialFrameIsIgnored) {
    const SortformerConfig& config = SortformerConfig::defaultConfig();
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    run(updater, state, {.core = 6, .rightContext = 7});

    // With no core frames the step confirms nothing, still reports the 7 right-context frames and
    // pushes nothing.
    const auto contextsOnly = run(updater, state, {.leftContext = 1, .rightContext = 7});
    EXPECT_TRUE(contextsOnly.confirmed.empty());
    EXPECT_EQ(contextsOnly.tentativeFrameCount(), 7);
    EXPECT_EQ(state.fifoLength, 6);

    // Five floats beyond 14 whole frames; the tail is dropped, so the step behaves as 1 + 6 + 7
    // frames.
    std::vector<float> chunk(14 * D + 5);
    // 6 FIFO rows plus 14 chunk rows, since the cache is still empty.
    const std::vector<float> preds((6 + 14) * S, 0.9F);
    const auto partial = updater.streamingUpdate(state, chunk, preds, 1, 7);
    EXPECT_EQ(partial.confirmedFrameCount(), 6);
    EXPECT_EQ(state.fifo.size(), static_cast<std::size_t>(12 * D));
}

TEST(SortformerStateUpdaterTests, PoppedFramesBelowTheSilenceThresholdUpdateTheMeanEmbedding) {
    // No FIFO: every core frame goes straight to the cache through the silence profile.
    const SortformerConfig config{
        .chunkLen = 2, .chunkLeftContext = 0, .chunkRightContext = 0, .fifoLen = 0, .spkcacheUpdatePeriod = 2};
    const SortformerStateUpdater updater(config);
    const struct {
        float secondFrameSum;
        float mean;
        int count;
    } cases[] = {{0.19F, 2.0F, 2}, {0.2F, 1.0F, 1}};
    for (const auto& c : cases) {
        SortformerStreamingState state(config);
        run(updater, state,
            {.core = 2,
             .embedding = [](int t) { return t == 0 ? 1.0F : 3.0F; },
             .probability = [&](int t, int s) { return s == 0 ? (t == 0 ? 0.19F : c.secondFrameSum) : 0.0F; }});
        // Both core frames reach the cache because the FIFO holds none.
        EXPECT_EQ(state.spkcacheLength, 2);
        EXPECT_EQ(state.silenceFrameCount, c.count);
        EXPECT_EQ(state.meanSilenceEmbedding, std::vector<float>(D, c.mean));
    }
}

TEST(SortformerStateUpdaterTests, CompressionKeepsEachSpeakersBestFramesThenItsSilenceSlots) {
    // 17 frames into a 16-slot cache; only speaker 0 ever speaks.
    const SortformerConfig config{.chunkLen = 17,
                                  .chunkLeftContext = 0,
                                  .chunkRightContext = 0,
                                  .fifoLen = 0,
                                  .spkcacheLen = 16,
                                  .spkcacheUpdatePeriod = 17};
    const SortformerStateUpdater updater(config);
    SortformerStreamingState state(config);
    // Silence slots take the mean silence embedding, so −1 marks them in the cache.
    state.meanSilenceEmbedding.assign(D, -1.0F);
    run(updater, state,
        {.core = 17,
         .embedding = [](int t) { return static_cast<float>(t); },
         .probability = [](int, int s) { return s == 0 ? 0.9F : 0.0F; }});

    // 16 slots less 4 × 3 silence slots leaves 4 speech slots, all of them speaker 0's, and the
    // kept frames stay in time order.
    ASSERT_EQ(state.spkcacheLength, 16);
    // Frame 0 wins the boost, frame 16 the recency bonus, frames 1 and 2 the ties by time.
    const std::vector<float> expected = {0, 1, 2, 16, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(state.spkcache[static_cast<std::size_t>(j * D)], expected[static_cast<std::size_t>(j)]) << j;
        const float speaker0 = (*state.spkcachePreds)[static_cast<std::size_t>(j * S)];
        // Speech slots keep their 0.9, while silence slots carry zero probabilities.
        EXPECT_EQ(speaker0, j < 4 ? 0.9F : 0.0F) << j;
    }
}

TEST(SortformerStateUpdaterTests, TopKSelectionPrefersTheLowerSpeakerOnTiesAndMarksPlaceholders) {
    const SortformerConfig config{.chunkLen = 1,
                                  .chunkLeftContext = 0,
                                  .chunkRightContext = 0,
                                  .fifoLen = 0,
                                  .spkcacheLen = 16,
                                  .spkcacheUpdatePeriod = 1,
                                  .spkcacheSilFramesPerSpk = 1};
    const SortformerStateUpdater updater(config);
    // Empty scores with zero frames and k = 0 give empty selections.
    EXPECT_TRUE(updater.getTopKIndices({}, 0, 0).indices.empty());
    EXPECT_TRUE(updater.getTopKIndices({}, 0, 0).isDisabled.empty());

    // Two real frames and one placeholder frame; speakers 1 and 2 tie in frame 1.
    const float inf = std::numeric_limits<float>::infinity();
    // Frame-major rows of 4 speakers: frame 0 all −inf, frame 1 scoring 0, 1, 1, −inf, and frame 2
    // all +inf.
    const std::vector<float> scores = {-inf, -inf, -inf, -inf, 0.0F, 1.0F, 1.0F, -inf, inf, inf, inf, inf};
    // With 3 frames and k = 5, the picks are the four +inf entries and speaker 1's 1.0, which in
    // speaker-then-frame order sit at frames 2, 1, 2, 2, 2.
    const TopKSelection selection = updater.getTopKIndices(scores, 3, 5);
    // Speaker 1's frame sorts between speaker 0's placeholder and speaker 1's; speaker 2 lost the tie.
    EXPECT_EQ(selection.indices, (std::vector<int>{0, 1, 0, 0, 0}));
    // Each pick from the placeholder frame comes back as index 0 and flagged disabled.
    EXPECT_EQ(selection.isDisabled, (std::vector<bool>{true, false, true, true, true}));
}

} // namespace
} // namespace quorl

/*
 * Tests AHCClustering::cluster, which labels each embedding by cutting a cosine-based linkage tree
 * at a similarity threshold. Labels are numbered from 0 in order of first appearance. The cases
 * cover empty and single inputs, duplicate directions, zero vectors, extreme and not-a-number
 * thresholds, a centroid-linkage inversion, threshold clamping with a warning, one label per
 * embedding when the linkage fails, and short rows treated as zero vectors.
 */
#include "QuorlAudio/diarization/offline/AHCClustering.hpp"

#include "tests/support/RecordingLogSink.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorl {
namespace {

using Labels = std::vector<std::int64_t>;
using Rows = std::vector<std::vector<double>>;

// Used as a threshold that is not a number.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Used as a coordinate that cannot be normalised.
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(AHCClusteringTests, CutsTheTreeAtTheDistanceOfTheCosineThreshold) {
    const std::vector<double> a{2.0, 0.0, 0.0};
    const std::vector<double> aLonger{5.0, 0.0, 0.0};
    const std::vector<double> orthogonal{0.0, 3.0, 0.0};
    const std::vector<double> near{1.0, 0.1, 0.0};
    const std::vector<double> zero{0.0, 0.0, 0.0};
    // a and aLonger share a direction, so they count as duplicates. The orthogonal-first case
    // shows that labels follow order of appearance. A zero vector stays apart at 0.6 but joins
    // under 0.4.
    const struct {
        std::string name;
        Rows rows;
        double threshold;
        Labels labels;
    } cases[] = {
        {"no embedding", {}, 0.6, {}},
        {"one embedding", {a}, 0.6, {0}},
        {"empty embeddings", {{}, {}, {}}, 0.6, {0, 0, 0}},
        {"duplicates and an orthogonal one", {a, aLonger, orthogonal}, 0.6, {0, 0, 1}},
        {"orthogonal one first", {orthogonal, a, aLonger}, 0.6, {0, 1, 1}},
        {"threshold 1 joins only exact duplicates", {a, near, aLonger}, 1.0, {0, 1, 0}},
        {"threshold -1 joins everything", {a, orthogonal, zero}, -1.0, {0, 0, 0}},
        {"a threshold that is not a number joins everything", {a, orthogonal, near}, nan, {0, 0, 0}},
        {"a zero vector stays alone above the cut", {a, zero}, 0.6, {0, 1}},
        {"a zero vector joins at distance 1 under a low threshold", {a, zero}, 0.4, {0, 0}},
        {"a root at the cut gives one cluster", {a, near}, 0.9, {0, 0}},
    };
    for (const auto& c : cases) {
        // A fresh clusterer per case, so no state carries between cases.
        EXPECT_EQ(AHCClustering{}.cluster(c.rows, c.threshold), c.labels) << c.name;
    }
}

// Centroid linkage inverts here: each speaker's centroid has norm 0.84, and merging speakers shrinks it further,
// so the later merges of the root sit below the cut although no two speakers are closer than 1.18.
TEST(AHCClusteringTests, WellSeparatedSpeakersStayApartWhenTheRootFallsBelowTheCut) {
    constexpr std::size_t speakers = 10;
    constexpr std::size_t perSpeaker = 6;
    Rows rows;
    Labels expected;
    for (std::size_t speaker = 0; speaker < speakers; ++speaker) {
        for (std::size_t take = 0; take < perSpeaker; ++take) {
            // Cosine 0.8 to the speaker's axis, so two takes of one speaker have cosine 0.64.
            std::vector<double> embedding(speakers + speakers * perSpeaker, 0.0);
            embedding[speaker] = 0.8;
            embedding[speakers + speaker * perSpeaker + take] = 0.6;
            rows.push_back(embedding);
            expected.push_back(static_cast<std::int64_t>(speaker));
        }
    }
    // Speakers are appended in order, so the expected label of each take is its speaker index.
    EXPECT_EQ(AHCClustering{}.cluster(rows, 0.6), expected);
}

TEST(AHCClusteringTests, ClampsAThresholdOutsideTheCosineRange) {
    testsupport::RecordingLogSink sink;
    // 1.5 is clamped to 1, so only the two identical rows join, and exactly one warning is logged.
    EXPECT_EQ(AHCClustering{}.cluster({{1.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}, 1.5), (Labels{0, 0, 1}));
    EXPECT_EQ(sink.messages("OfflineAHC"),
              std::vector<std::string>{"Clustering threshold 1.5 outside cosine range; clamping to [-1, 1]"});
}

TEST(AHCClusteringTests, AFailedLinkageGivesOneSpeakerPerEmbedding) {
    testsupport::RecordingLogSink sink;
    // An infinite value normalises to a not-a-number coordinate, which the linkage refuses.
    EXPECT_EQ(AHCClustering{}.cluster({{1.0, 0.0}, {infinity, 1.0}, {1.0, 0.0}}, 0.6), (Labels{0, 1, 2}));
    EXPECT_EQ(sink.messages("OfflineAHC"), std::vector<std::string>{"fastcluster failed with status 5"});
}

TEST(AHCClusteringTests, AShortRowIsClusteredAsAZeroVectorWithAWarning) {
    testsupport::RecordingLogSink sink;
    // The one-value row is shorter than the first row's two, so it becomes a zero vector and stays
    // alone at 0.6. Rows 0 and 2 share a direction and join.
    EXPECT_EQ(AHCClustering{}.cluster({{1.0, 0.0}, {1.0}, {2.0, 0.0}}, 0.6), (Labels{0, 1, 0}));
    EXPECT_EQ(sink.messages("OfflineAHC"),
              std::vector<std::string>{"Embedding 1 holds 1 values, fewer than 2; clustering it as a zero vector"});
}

} // namespace
} // namespace quorl

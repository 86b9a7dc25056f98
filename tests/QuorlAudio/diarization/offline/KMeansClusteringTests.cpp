/*
 * Tests KMeansClustering: its seeded linear congruential generator and the two clustering entry
 * points. clusterWithCentroids runs one seeded pass with an iteration limit, where an absent seed
 * counts as seed 0. clusterWithSeedSearch picks among seeds by inertia, and on a tie it keeps the
 * lower seed. Degenerate inputs return fixed results without drawing, slow convergence is logged
 * per iteration, and regression strings built from generator-made rows pin the exact labels.
 */
#include "QuorlAudio/diarization/offline/KMeansClustering.hpp"

#include "tests/support/RecordingLogSink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorl {
namespace {

using Embeddings = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

TEST(KMeansClusteringTests, TheGeneratorIsALinearCongruentialSequenceFromTheSeed) {
    KMeansClustering::SeededRNG rng;
    // State starts at zero, so the first output is the increment. Each step multiplies by the
    // multiplier and adds the increment, wrapping modulo 2^64 as unsigned arithmetic.
    EXPECT_EQ(rng.next(), 1442695040888963407ULL);
    EXPECT_EQ(rng.next(), 1442695040888963407ULL * 6364136223846793005ULL + 1442695040888963407ULL);

    // The high word of r × bound; r = 1442695040888963407 is 0.0782 of the 64-bit range.
    KMeansClustering::SeededRNG bounded;
    EXPECT_EQ(bounded.nextBelow(100), 7u);
    std::vector<std::size_t> one{4};
    // Shuffling one element must leave the state as it was, which the next two draws compare.
    bounded.shuffle(one);
    KMeansClustering::SeededRNG untouched{.state = bounded.state};
    EXPECT_EQ(bounded.next(), untouched.next()) << "a one-element shuffle draws nothing";
}

// With k ≥ n each embedding keeps its own label and its raw, unnormalised row as centroid. k = 0
// puts everything in cluster 0 with no centroids, and empty rows behave the same way.
TEST(KMeansClusteringTests, DegenerateInputsGiveFixedResultsWithoutDrawing) {
    const Embeddings three{{1.0, 0.0}, {0.0, 2.0}, {3.0, 4.0}};
    const struct {
        std::string name;
        Embeddings embeddings;
        std::int64_t clusters;
        KMeansClustering::Result expected;
    } cases[] = {
        {"no embedding", {}, 2, {}},
        {"empty embeddings", {{}, {}}, 1, {{0, 0}, {}}},
        {"no cluster", three, 0, {{0, 0, 0}, {}}},
        {"as many clusters as embeddings keeps them unnormalised", three, 3, {{0, 1, 2}, three}},
        {"more clusters than embeddings", three, 7, {{0, 1, 2}, three}},
    };
    for (const auto& c : cases) {
        // Every case runs 100 iterations with no seed.
        const auto result = KMeansClustering::clusterWithCentroids(c.embeddings, c.clusters, 100, std::nullopt);
        EXPECT_EQ(result.clusters, c.expected.clusters) << c.name;
        EXPECT_EQ(result.centroids, c.expected.centroids) << c.name;
    }
}

TEST(KMeansClusteringTests, SeparatesDirectionsAndAnAbsentSeedIsSeedZero) {
    const Embeddings embeddings{{2.0, 0.1}, {0.1, 3.0}, {1.0, 0.0}, {0.0, 1.0}, {4.0, 0.2}};
    const auto absent = KMeansClustering::clusterWithCentroids(embeddings, 2, 100, std::nullopt);
    const auto zero = KMeansClustering::clusterWithCentroids(embeddings, 2, 100, 0);
    EXPECT_EQ(absent.clusters, zero.clusters);
    EXPECT_EQ(absent.centroids, zero.centroids);
    // Which direction gets label 0 depends on the draws, so the expectation is written relative to
    // the first label.
    const auto a = absent.clusters[0];
    EXPECT_EQ(absent.clusters, (Labels{a, 1 - a, a, 1 - a, a}));
    // Centroids are means of the normalised members, not normalised again.
    const auto& mean = absent.centroids[static_cast<std::size_t>(1 - a)];
    // The y-direction members normalise to (0.1, 3.0)/|v| and (0, 1); the mean of their x parts is
    // the first over 2.
    EXPECT_NEAR(mean[0], (0.1 / std::hypot(0.1, 3.0)) / 2, 1e-12);
    // The average of two distinct unit vectors is shorter than one, which shows the centroid is
    // not renormalised.
    EXPECT_LT(std::hypot(mean[0], mean[1]), 1.0);
}

TEST(KMeansClusteringTests, AFirstAssignmentEqualToTheStartKeepsTheInitialCentroids) {
    // Every embedding is nearest to the first centroid drawn, so nothing moves from the all-zero start.
    const Embeddings embeddings{{1.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}};
    const auto result = KMeansClustering::clusterWithCentroids(embeddings, 2, 100, 5);
    EXPECT_EQ(result.clusters, (Labels{0, 0, 0}));
    EXPECT_EQ(result.centroids, (Embeddings{{1.0, 0.0}, {1.0, 0.0}}));

    // With zero iterations no assignment step runs: all labels stay 0, yet both centroids are
    // still returned.
    const auto noIteration =
        KMeansClustering::clusterWithCentroids({{1.0, 0.0}, {0.0, 2.0}, {0.0, 3.0}}, 2, 0, std::nullopt);
    EXPECT_EQ(noIteration.clusters, (Labels{0, 0, 0}));
    EXPECT_EQ(noIteration.centroids.size(), 2u);
}

TEST(KMeansClusteringTests, WarnsOfSlowConvergenceFromIteration82ToTheLast) {
    // Members longer than the first embedding never match a centroid of its length: they fall back to cluster
    // 0 and leave cluster 1 empty, and the next random draw puts one of them back into cluster 1. Seed 768
    // keeps drawing them for all 100 iterations.
    Embeddings embeddings{{1.0, 0.0}};
    // Twelve three-value rows after a two-value first row.
    embeddings.insert(embeddings.end(), 12, {0.0, 1.0, 1.0});
    testsupport::RecordingLogSink sink;
    KMeansClustering::clusterWithCentroids(embeddings, 2, 100, 768);
    std::vector<std::string> expected;
    // One warning for each iteration from 82 through 100, 19 in all.
    for (int iteration = 82; iteration <= 100; ++iteration) {
        expected.push_back("K-Means slow convergence at iteration " + std::to_string(iteration));
    }
    EXPECT_EQ(sink.messages("KMeansClustering"), expected);
}

TEST(KMeansClusteringTests, EqualInertiaKeepsTheLowerSeed) {
    // Two exact pairs: every seed finds them with inertia 0, but seeds name the pairs differently.
    const Embeddings embeddings{{1.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}, {0.0, 1.0}};
    const auto best = KMeansClustering::clusterWithSeedSearch(embeddings, 2);
    const auto seedZero = KMeansClustering::clusterWithCentroids(embeddings, 2, 100, 0);
    EXPECT_EQ(best.clusters, seedZero.clusters);
    EXPECT_EQ(best.centroids, seedZero.centroids);
    bool namedOtherwise = false;
    // At least one seed from 1 to 9 labels the pairs the other way, so matching seed 0 shows the
    // tie went to the lower seed.
    for (std::uint64_t seed = 1; seed < 10; ++seed) {
        namedOtherwise |=
            KMeansClustering::clusterWithCentroids(embeddings, 2, 100, seed).clusters != seedZero.clusters;
    }
    EXPECT_TRUE(namedOtherwise);
}

TEST(KMeansClusteringTests, SeedSearchForAsManyClustersAsEmbeddingsIsOneRun) {
    const Embeddings embeddings{{1.0, 0.0}, {0.0, 2.0}};
    const auto result = KMeansClustering::clusterWithSeedSearch(embeddings, 2);
    // Two embeddings for two clusters take the fixed k ≥ n result: their own labels and raw rows
    // as centroids.
    EXPECT_EQ(result.clusters, (Labels{0, 1}));
    EXPECT_EQ(result.centroids, embeddings);
}

// Rows around `centers` random directions: value = center + spread × uniform [−1, 1), rounded to integers when
// `integers` is set so that many distances tie exactly. Every value comes from the generator, so the rows are
// the same on every machine.
Embeddings noisyRows(std::size_t rows, std::size_t dimension, std::size_t centers, double spread, bool integers) {
    // A fixed starting state makes every row identical from run to run.
    KMeansClustering::SeededRNG rng{.state = 2024};
    // The top 53 bits times 2^-52 lie in [0, 2); subtracting 1 gives [−1, 1).
    const auto uniform = [&rng] { return static_cast<double>(rng.next() >> 11) * 0x1p-52 - 1.0; };
    Embeddings centerRows(centers, std::vector<double>(dimension));
    for (auto& center : centerRows) {
        for (auto& value : center) {
            value = uniform();
        }
    }
    Embeddings result(rows, std::vector<double>(dimension));
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t d = 0; d < dimension; ++d) {
            // Rows cycle through the centres by row % centers, so consecutive rows belong to
            // different centres.
            const double value = centerRows[row % centers][d] + spread * uniform();
            result[row][d] = integers ? std::round(value) : value;
        }
    }
    return result;
}

// Concatenates labels as digits, which is unambiguous only while every label is below 10, as in
// all the cases below.
std::string digits(const Labels& labels) {
    std::string text;
    for (const auto label : labels) {
        text += std::to_string(label);
    }
    return text;
}

// Any change to the generator, the initialisation, tie-breaking or the update order changes these
// strings.
TEST(KMeansClusteringTests, LabelsStayTheSameForFixedInputs) {
    const struct {
        std::string name;
        Embeddings embeddings;
        std::int64_t clusters;
        // Absent: the ten-seed search.
        std::optional<std::uint64_t> seed;
        std::int64_t maxIterations;
        std::string labels;
    } cases[] = {
        {"separated speakers, seed search", noisyRows(150, 32, 5, 0.5, false), 5, std::nullopt, 100,
         "41203412034120341203412034120341203412034120341203412034120341203412034120341203"
         "4120341203412034120341203412034120341203412034120341203412034120341203"},
        {"overlapping speakers, seed search", noisyRows(200, 64, 8, 2.0, false), 6, std::nullopt, 100,
         "01442035014420350144203501442035014420350144203501442035012420350144203501442035"
         "01402035014424350154203501442035514420350144203501242035014420350144203501442035"
         "0144203501412035010420350144203501442035"},
        {"integer values with exact ties, seed search", noisyRows(120, 6, 4, 1.0, true), 4, std::nullopt, 100,
         "03120212331203120312031203120311231233123312031233120311031232120212031202120312"
         "3212031201110310331203120313031303120313"},
        {"a plane cut into seven, seed 7", noisyRows(160, 2, 3, 1.5, false), 7, 7, 100,
         "05444025234400513446561521260450411466635220101123614005522400464401424432521104"
         "22443514265333245460456445263112043016040540504540644163244540240254255251660511"},
        {"stopped after three iterations, seed 3", noisyRows(200, 16, 8, 2.0, false), 5, 3, 3,
         "01030403013320133314440332024244331121124102243400002414010301140104140300032413"
         "00022214040243333302240023324412310424030100441403021431030334144302001002433414"
         "0323341301002413310402020302221033043202"},
    };
    for (const auto& c : cases) {
        // A given seed means a single run with that seed and iteration limit; without one, the
        // seed search is used.
        const auto result =
            c.seed ? KMeansClustering::clusterWithCentroids(c.embeddings, c.clusters, c.maxIterations, c.seed)
                   : KMeansClustering::clusterWithSeedSearch(c.embeddings, c.clusters);
        EXPECT_EQ(digits(result.clusters), c.labels) << c.name;
    }
}

} // namespace
} // namespace quorl

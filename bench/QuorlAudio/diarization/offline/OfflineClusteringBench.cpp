#include "QuorlAudio/diarization/offline/AHCClustering.hpp"
#include "QuorlAudio/diarization/offline/CentroidLinkage.hpp"
#include "QuorlAudio/diarization/offline/KMeansClustering.hpp"
#include "QuorlAudio/diarization/offline/OfflineSpeakerClustering.hpp"
#include "QuorlAudio/diarization/offline/PLDATransform.hpp"
#include "QuorlAudio/diarization/offline/VBxClustering.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorl {
namespace {

// Rows drawn around `speakers` directions, so the clustering stages see the structure of real embeddings.
std::vector<std::vector<double>> speakerRows(std::size_t rows, std::size_t dimension, std::size_t speakers) {
    std::vector<std::vector<double>> result(rows, std::vector<double>(dimension));
    for (std::size_t row = 0; row < rows; ++row) {
        const double speaker = static_cast<double>(row % speakers + 1);
        for (std::size_t d = 0; d < dimension; ++d) {
            const double position = static_cast<double>(d + 1);
            result[row][d] = std::sin(speaker * position * 0.7) + 0.3 * std::sin(static_cast<double>(row) * position);
        }
    }
    return result;
}

void BM_CentroidLinkageOf2000By256(benchmark::State& state) {
    constexpr std::size_t n = 2000;
    constexpr std::size_t dim = 256;
    std::vector<double> data;
    for (const auto& row : speakerRows(n, dim, 10)) {
        data.insert(data.end(), row.begin(), row.end());
    }
    std::vector<double> out(4 * (n - 1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fastcluster_compute_centroid_linkage(data.data(), n, dim, out.data(), out.size()));
    }
}
BENCHMARK(BM_CentroidLinkageOf2000By256)->Unit(benchmark::kMillisecond);

void BM_VBxTwentyIterationsOf2000Rows10Speakers128Dimensions(benchmark::State& state) {
    constexpr std::size_t rows = 2000;
    constexpr std::size_t speakers = 10;
    auto config = OfflineDiarizerConfig::defaultConfig();
    // A tolerance of 0 never stops the loop early.
    config.vbx = {.maxIterations = 20, .convergenceTolerance = 0.0};
    const VBxClustering clustering(config, PLDATransform(nullptr, std::vector<double>(128, 2.0)));
    const auto rho = speakerRows(rows, 128, speakers);
    std::vector<std::int64_t> labels(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        labels[row] = static_cast<std::int64_t>(row % speakers);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(clustering.refine(rho, labels));
    }
}
BENCHMARK(BM_VBxTwentyIterationsOf2000Rows10Speakers128Dimensions)->Unit(benchmark::kMillisecond);

void BM_KMeansTenSeedsOf2000By256IntoFive(benchmark::State& state) {
    const auto embeddings = speakerRows(2000, 256, 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(KMeansClustering::clusterWithSeedSearch(embeddings, 5));
    }
}
BENCHMARK(BM_KMeansTenSeedsOf2000By256IntoFive)->Unit(benchmark::kMillisecond);

// The K-means fallback's embeddings, rebuilt bit for bit by bench/peers/compare-kmeans: ten speaker centers and
// then the rows, each value drawn from K-means' own generator as uniform [−1, 1) = (r >> 11) × 2^−52 − 1, a row
// being its speaker's center (row mod 10) plus 0.6 × uniform. Every step is one rounding, the same in Python.
constexpr std::uint64_t kmeansRowsSeed = 2024;
constexpr std::size_t kmeansSpeakers = 10;
constexpr std::size_t kmeansDimension = 256;
constexpr std::int64_t kmeansClusters = 8;

std::vector<std::vector<double>> kmeansRows(std::size_t rows) {
    KMeansClustering::SeededRNG rng{.state = kmeansRowsSeed};
    const auto uniform = [&rng] { return static_cast<double>(rng.next() >> 11) * 0x1p-52 - 1.0; };
    std::vector<std::vector<double>> centers(kmeansSpeakers, std::vector<double>(kmeansDimension));
    for (auto& center : centers) {
        for (auto& value : center) {
            value = uniform();
        }
    }
    std::vector<std::vector<double>> result(rows, std::vector<double>(kmeansDimension));
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t d = 0; d < kmeansDimension; ++d) {
            result[row][d] = centers[row % kmeansSpeakers][d] + 0.6 * uniform();
        }
    }
    return result;
}

// The ten-seed search the diarizer falls back to when VBx misses a forced speaker count of eight.
void BM_KMeansSeedSearch(benchmark::State& state) {
    const auto embeddings = kmeansRows(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(KMeansClustering::clusterWithSeedSearch(embeddings, kmeansClusters));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KMeansSeedSearch)->ArgsProduct({{500, 1000, 2000, 4000}})->Unit(benchmark::kMillisecond);

// The embeddings of one run at `rows` embeddings, three local speakers per window: each carries its 256-value
// embedding and its 128-value rho, so the whole clustering runs without the PLDA model.
struct ClusteringRun {
    SegmentationOutput segmentation;
    std::vector<TimedEmbedding> embeddings;

    explicit ClusteringRun(std::size_t rows) {
        segmentation.numChunks = static_cast<std::int64_t>((rows + 2) / 3);
        const auto embedding256 = speakerRows(rows, 256, 10);
        auto rho128 = speakerRows(rows, 128, 10);
        for (std::size_t row = 0; row < rows; ++row) {
            TimedEmbedding& embedding = embeddings.emplace_back();
            embedding.chunkIndex = static_cast<std::int64_t>(row / 3);
            embedding.speakerIndex = static_cast<std::int64_t>(row % 3);
            embedding.embedding256.assign(embedding256[row].begin(), embedding256[row].end());
            embedding.rho128 = std::move(rho128[row]);
        }
    }
};

// The whole clustering of a run: the agglomerative warm start, VBx and the centroid assignment; with a
// speaker count (the second argument, 0 for none) that VBx misses, also the K-means fallback.
void BM_OfflineSpeakerClustering(benchmark::State& state) {
    const ClusteringRun run(static_cast<std::size_t>(state.range(0)));
    auto config = OfflineDiarizerConfig::defaultConfig();
    if (state.range(1) > 0) {
        config.clustering.numSpeakers = state.range(1);
    }
    const PLDATransform plda(nullptr, std::vector<double>(128, 2.0));
    const AppLogger logger("OfflineSpeakerClusteringBench");
    const OfflineSpeakerClustering clustering(config, plda, logger);
    for (auto _ : state) {
        benchmark::DoNotOptimize(clustering.cluster(run.segmentation, run.embeddings));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OfflineSpeakerClustering)->ArgsProduct({{500, 1000, 2000, 4000}, {0, 8}})->Unit(benchmark::kMillisecond);

void BM_AgglomerativeWarmStart(benchmark::State& state) {
    const auto embeddings = speakerRows(static_cast<std::size_t>(state.range(0)), 256, 10);
    for (auto _ : state) {
        benchmark::DoNotOptimize(AHCClustering().cluster(embeddings, 0.6));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AgglomerativeWarmStart)->ArgsProduct({{500, 1000, 2000, 4000}})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorl

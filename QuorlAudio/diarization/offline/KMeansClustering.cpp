#include "QuorlAudio/diarization/offline/KMeansClustering.hpp"

#include "QuorlAudio/foundation/AppLogger.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/dsp/Vector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>
#include <string>
#include <utility>

namespace quorl {
namespace {

using platform::core::concatenated;
using Embeddings = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

constexpr double largestDistance = std::numeric_limits<double>::max();
constexpr std::int64_t seedCount = 10;
constexpr std::int64_t searchIterations = 100;
constexpr std::int64_t slowConvergenceIteration = 82;

const AppLogger& logger() {
    static const AppLogger instance("KMeansClustering");
    return instance;
}

// The distance that decides every label: coordinate by coordinate, in order. Rows of different lengths are as
// far apart as can be.
double squaredDistance(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) {
        return largestDistance;
    }
    double total = 0;
    for (std::size_t index = 0; index < a.size(); ++index) {
        total += (a[index] - b[index]) * (a[index] - b[index]);
    }
    return total;
}

constexpr auto everyCentroid = [](std::size_t) { return true; };

// Rows of any length, each `width` values after the previous one and zero beyond its own length, so that rows of
// one length form a row-major matrix for the BLAS.
class RowBlock {
public:
    RowBlock(std::size_t rows, std::size_t width) : width_(width), values_(rows * width, 0.0), lengths_(rows, 0) {}

    std::size_t width() const { return width_; }
    const double* data() const { return values_.data(); }
    std::span<double> row(std::size_t index) { return {values_.data() + index * width_, lengths_[index]}; }
    std::span<const double> row(std::size_t index) const { return {values_.data() + index * width_, lengths_[index]}; }

    void assign(std::size_t index, std::span<const double> values) {
        lengths_[index] = values.size();
        double* start = values_.data() + index * width_;
        std::copy(values.begin(), values.end(), start);
        std::fill(start + values.size(), start + width_, 0.0);
    }
    // Zeros of the given length, to add up into.
    void clear(std::size_t index, std::size_t length) {
        lengths_[index] = length;
        std::fill_n(values_.data() + index * width_, width_, 0.0);
    }

private:
    std::size_t width_;
    std::vector<double> values_;
    std::vector<std::size_t> lengths_;
};

std::size_t longestLength(const Embeddings& embeddings) {
    std::size_t longest = 0;
    for (const auto& embedding : embeddings) {
        longest = std::max(longest, embedding.size());
    }
    return longest;
}

// Lloyd K-means on one set of embeddings, normalised once and kept for any number of seeds. Assignment measures
// every centroid at once as ‖x‖² − 2 x·c + ‖c‖², the cross terms by one matrix product; those values can differ
// from the coordinate-by-coordinate distance in the last bits, so a row whose nearest centroids come within that
// rounding of each other is settled by the exact distance. Labels are therefore those of the exact rule alone.
class LloydRun {
public:
    explicit LloydRun(const Embeddings& embeddings)
        : count_(embeddings.size()), dimension_(embeddings.front().size()),
          rows_(embeddings.size(), longestLength(embeddings)), rowSquaredNorms_(embeddings.size()),
          centroids_(0, rows_.width()) {
        for (std::size_t index = 0; index < count_; ++index) {
            rows_.assign(index, embeddings[index]);
            const auto row = rows_.row(index);
            const double norm = std::sqrt(platform::dsp::dot(row.data(), row.data(), row.size()));
            if (norm > 1e-10) {
                platform::dsp::multiplyScalar(row.data(), 1.0 / norm, row.data(), row.size());
            }
            rowSquaredNorms_[index] = platform::dsp::dot(row.data(), row.data(), row.size());
            rowsOfDimension_ = rowsOfDimension_ && row.size() == dimension_;
        }
    }

    // Leaves the labels and centroids of seed `seed` in place; 0 < k < count.
    void run(std::size_t k, std::int64_t maxIterations, std::uint64_t seed) {
        prepare(k);
        KMeansClustering::SeededRNG rng{.state = seed};
        initializeCentroids(rng);
        std::fill(labels_.begin(), labels_.end(), 0);
        if (maxIterations == 0) {
            return;
        }
        for (std::int64_t iteration = 1;; ++iteration) {
            if (!assignToCentroids()) {
                return;
            }
            labels_.swap(nextLabels_);
            updateCentroids(rng);
            if (iteration >= slowConvergenceIteration) {
                logger().warning("K-Means slow convergence at iteration " + std::to_string(iteration));
            }
            if (iteration == maxIterations) {
                return;
            }
        }
    }

    // Exact distances added in row order. When every row and centroid has the embeddings' length, four rows are
    // measured side by side: each sum still adds its terms in coordinate order, and the independent sums overlap
    // instead of each waiting on its previous term.
    double inertia() const {
        constexpr std::size_t lanes = 4;
        double total = 0;
        std::size_t index = 0;
        if (rowsOfDimension_ && centroidsOfDimension()) {
            for (; index + lanes <= count_; index += lanes) {
                std::array<const double*, lanes> rows{};
                std::array<const double*, lanes> centroids{};
                for (std::size_t lane = 0; lane < lanes; ++lane) {
                    rows[lane] = rows_.row(index + lane).data();
                    centroids[lane] = centroids_.row(static_cast<std::size_t>(labels_[index + lane])).data();
                }
                std::array<double, lanes> distances{};
                for (std::size_t d = 0; d < dimension_; ++d) {
                    for (std::size_t lane = 0; lane < lanes; ++lane) {
                        const double difference = rows[lane][d] - centroids[lane][d];
                        distances[lane] += difference * difference;
                    }
                }
                for (const double distance : distances) {
                    total += distance;
                }
            }
        }
        for (; index < count_; ++index) {
            total += squaredDistance(rows_.row(index), centroids_.row(static_cast<std::size_t>(labels_[index])));
        }
        return total;
    }

    KMeansClustering::Result result() const {
        KMeansClustering::Result result{.clusters = labels_, .centroids = {}};
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            const auto centroid = centroids_.row(cluster);
            result.centroids.emplace_back(centroid.begin(), centroid.end());
        }
        return result;
    }

private:
    void prepare(std::size_t k) {
        if (k == k_) {
            return;
        }
        k_ = k;
        centroids_ = RowBlock(k, rows_.width());
        centroidSquaredNorms_.resize(k);
        approximations_.resize(k);
        products_.resize(count_ * k);
        order_.resize(count_);
        labels_.resize(count_);
        nextLabels_.resize(count_);
        members_.resize(k);
    }

    bool centroidsOfDimension() const {
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            if (centroids_.row(cluster).size() != dimension_) {
                return false;
            }
        }
        return true;
    }

    void initializeCentroids(KMeansClustering::SeededRNG& rng) {
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        rng.shuffle(order_);
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            centroids_.assign(cluster, rows_.row(order_[cluster]));
        }
    }

    // Writes the next labels; false when they equal the current ones.
    bool assignToCentroids() {
        const auto tolerance = prepareApproximation();
        bool changed = false;
        for (std::size_t index = 0; index < count_; ++index) {
            const auto label = tolerance && approximable(index) ? nearestApproximately(index, *tolerance)
                                                                : nearestExactly(index, everyCentroid);
            nextLabels_[index] = label;
            changed |= label != labels_[index];
        }
        return changed;
    }

    // The cross terms and centroid norms, and how far an approximate distance may stray from the exact one:
    // both are within γ(‖x‖ + ‖c‖)² of the true distance, γ = (width + 2) × unit roundoff, so twice that bounds
    // their difference, and it is doubled again for the rounding of the bound itself. Absent when some centroid is
    // not a finite vector of the embeddings' length, which the approximation cannot stand for.
    std::optional<double> prepareApproximation() {
        double largestCentroidNorm = 0;
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            const auto centroid = centroids_.row(cluster);
            centroidSquaredNorms_[cluster] = platform::dsp::dot(centroid.data(), centroid.data(), centroid.size());
            if (centroid.size() != dimension_ || !std::isfinite(centroidSquaredNorms_[cluster])) {
                return std::nullopt;
            }
            largestCentroidNorm = std::max(largestCentroidNorm, std::sqrt(centroidSquaredNorms_[cluster]));
        }
        platform::dsp::matrixTransposedProduct(rows_.data(), centroids_.data(), products_.data(), count_, k_,
                                               rows_.width());
        const double reach = largestApproximableNorm + largestCentroidNorm;
        const double unitRoundoff = std::numeric_limits<double>::epsilon() / 2;
        return 4 * static_cast<double>(rows_.width() + 2) * unitRoundoff * reach * reach;
    }

    // Normalised rows of the embeddings' length: about unit length, so every rounding, underflow included, stays
    // within the tolerance. Rows too short to normalise, or holding no number, are measured exactly.
    bool approximable(std::size_t index) const {
        const double squaredNorm = rowSquaredNorms_[index];
        return rows_.row(index).size() == dimension_ && squaredNorm >= 0.25 &&
               squaredNorm <= largestApproximableNorm * largestApproximableNorm;
    }

    std::int64_t nearestApproximately(std::size_t index, double tolerance) {
        const double* products = products_.data() + index * k_;
        std::size_t nearest = 0;
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            approximations_[cluster] = rowSquaredNorms_[index] + centroidSquaredNorms_[cluster] - 2 * products[cluster];
            if (approximations_[cluster] < approximations_[nearest]) {
                nearest = cluster;
            }
        }
        // Both the nearest and a rival may be off by the tolerance: a rival beyond twice of it is farther for
        // certain, and when none is left the nearest stands.
        const double limit = approximations_[nearest] + 2 * tolerance;
        const auto mayBeNearest = [this, limit](std::size_t cluster) { return approximations_[cluster] <= limit; };
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            if (cluster != nearest && mayBeNearest(cluster)) {
                return nearestExactly(index, mayBeNearest);
            }
        }
        return static_cast<std::int64_t>(nearest);
    }

    // Among the candidates, the lowest centroid at the smallest exact distance; a distance that is not a number
    // never wins, and no winner leaves centroid 0.
    template <class Candidate> std::int64_t nearestExactly(std::size_t index, Candidate isCandidate) const {
        std::int64_t best = 0;
        double bestDistance = largestDistance;
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            if (!isCandidate(cluster)) {
                continue;
            }
            const double distance = squaredDistance(centroids_.row(cluster), rows_.row(index));
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<std::int64_t>(cluster);
            }
        }
        return best;
    }

    // Member means, not re-normalised; an empty cluster takes a randomly drawn embedding, drawn in cluster order.
    void updateCentroids(KMeansClustering::SeededRNG& rng) {
        std::fill(members_.begin(), members_.end(), 0);
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            centroids_.clear(cluster, dimension_);
        }
        for (std::size_t index = 0; index < count_; ++index) {
            const auto row = rows_.row(index);
            if (row.size() < dimension_) {
                logger().warning(
                    concatenated({"Embedding ", std::to_string(index), " holds ", std::to_string(row.size()),
                                  " values, fewer than ", std::to_string(dimension_), "; left out of its centroid"}));
                continue;
            }
            const auto cluster = static_cast<std::size_t>(labels_[index]);
            platform::dsp::addScaled(row.data(), 1.0, centroids_.row(cluster).data(), dimension_);
            ++members_[cluster];
        }
        for (std::size_t cluster = 0; cluster < k_; ++cluster) {
            const auto sum = centroids_.row(cluster);
            if (members_[cluster] > 0) {
                platform::dsp::multiplyScalar(sum.data(), 1.0 / static_cast<double>(members_[cluster]), sum.data(),
                                              dimension_);
            } else {
                centroids_.assign(cluster, rows_.row(rng.nextBelow(count_)));
            }
        }
    }

    // Twice the unit length, so a normalised row passes whatever its rounding.
    static constexpr double largestApproximableNorm = 2;

    std::size_t count_;
    std::size_t dimension_;
    RowBlock rows_;
    std::vector<double> rowSquaredNorms_;
    bool rowsOfDimension_ = true;
    std::size_t k_ = 0;
    RowBlock centroids_;
    std::vector<double> centroidSquaredNorms_;
    std::vector<double> approximations_;
    // Row by row, the row's products with every centroid.
    std::vector<double> products_;
    std::vector<std::size_t> order_;
    Labels labels_;
    Labels nextLabels_;
    std::vector<std::size_t> members_;
};

// No embedding, an empty first embedding, no cluster, or a cluster for every embedding: the answers that draw
// nothing.
bool drawsNothing(const Embeddings& embeddings, std::int64_t numClusters) {
    return embeddings.empty() || embeddings.front().empty() || numClusters <= 0 ||
           numClusters >= static_cast<std::int64_t>(embeddings.size());
}

} // namespace

std::uint64_t KMeansClustering::SeededRNG::next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state;
}

std::uint64_t KMeansClustering::SeededRNG::nextBelow(std::uint64_t bound) {
    auto product = static_cast<unsigned __int128>(next()) * bound;
    if (static_cast<std::uint64_t>(product) < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;
        while (static_cast<std::uint64_t>(product) < threshold) {
            product = static_cast<unsigned __int128>(next()) * bound;
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

void KMeansClustering::SeededRNG::shuffle(std::vector<std::size_t>& values) {
    if (values.size() < 2) {
        return;
    }
    for (std::size_t index = 0; index + 1 < values.size(); ++index) {
        const auto other = index + static_cast<std::size_t>(nextBelow(values.size() - index));
        if (other != index) {
            std::swap(values[index], values[other]);
        }
    }
}

KMeansClustering::Result KMeansClustering::clusterWithCentroids(const Embeddings& embeddings, std::int64_t numClusters,
                                                                std::int64_t maxIterations,
                                                                std::optional<std::uint64_t> seed) {
    if (embeddings.empty()) {
        return {};
    }
    if (embeddings.front().empty() || numClusters <= 0) {
        return {Labels(embeddings.size(), 0), {}};
    }
    if (numClusters >= static_cast<std::int64_t>(embeddings.size())) {
        Labels identity(embeddings.size());
        std::iota(identity.begin(), identity.end(), std::int64_t{0});
        return {std::move(identity), embeddings};
    }
    LloydRun run(embeddings);
    run.run(static_cast<std::size_t>(numClusters), maxIterations, seed.value_or(0));
    return run.result();
}

KMeansClustering::Result KMeansClustering::clusterWithSeedSearch(const Embeddings& embeddings,
                                                                 std::int64_t numClusters) {
    if (drawsNothing(embeddings, numClusters)) {
        return clusterWithCentroids(embeddings, numClusters, searchIterations, 0);
    }
    const auto k = static_cast<std::size_t>(numClusters);
    LloydRun run(embeddings);
    std::optional<Result> best;
    double bestInertia = largestDistance;
    for (std::int64_t seed = 0; seed < seedCount; ++seed) {
        run.run(k, searchIterations, static_cast<std::uint64_t>(seed));
        const double value = run.inertia();
        if (value < bestInertia) {
            bestInertia = value;
            best = run.result();
        }
    }
    if (!best) {
        run.run(k, searchIterations, 0);
        best = run.result();
    }
    return std::move(*best);
}

} // namespace quorl

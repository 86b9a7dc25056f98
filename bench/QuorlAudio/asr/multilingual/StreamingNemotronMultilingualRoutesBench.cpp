/*
 * Runs a streaming multilingual manager over stub kernels, so the benchmarks time and count its
 * decoding routes rather than any model. A Variant registers four kernels and writes the variant's
 * files plus four bundles into a temporary folder, whose path loadModels then reads. The encoder
 * marks each projected frame with its index. Both joints pick token 0 only at frame 5 while the
 * token fed back is blank, and pick blank everywhere else. decoderPredictions counts calls of the
 * two kernels that run the prediction network. encoderTime and stepTime are set by each benchmark
 * before its run and read by the kernels on every call.
 */
#include "bench/QuorlAudio/asr/batch/TrivialTransducerModels.hpp"
#include "bench/QuorlAudio/asr/multilingual/MultilingualBenchVariant.hpp"

#include "QuorlAudio/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "platform/ml/KernelRegistry.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

// The two ways a chunk is decoded (window by window through the batched joint, or frame by frame) on a
// 14-frame chunk with one non-blank frame, and three buffered chunks with and without the look-ahead when
// the encoder and each decoding step take fixed times.
namespace {

using benchsupport::feature;
using multilingualbench::geometry;
using multilingualbench::recurrent;
using multilingualbench::speechLike;
using platform::ml::DataType;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using Outputs = std::map<std::string, FeatureValue>;

// Frames per encoder call, the projection width, and the rows one batched-joint call scores.
constexpr std::size_t frames = 14;
constexpr std::size_t width = 640;
constexpr std::size_t window = 8;
constexpr float spokenFrame = 5;
// One more than the larger of vocabSize and blankIdx, so the blank's logit index always falls
// inside a row. For example, blankIdx 1024 with vocabSize 1024 gives 1025 entries.
const std::size_t vocabulary = static_cast<std::size_t>(std::max(geometry.vocabSize, geometry.blankIdx)) + 1;
const auto blank = static_cast<float>(geometry.blankIdx);

// Atomic so that increments from kernels, on whatever thread runs them, and the benchmark's reads
// do not race.
std::atomic<std::size_t> decoderPredictions = 0;
// Plain durations, written only between runs and read inside predict.
std::chrono::microseconds encoderTime{0};
std::chrono::microseconds stepTime{0};

std::shared_ptr<MultiArray> floats(const MultiArray::Shape& shape) {
    return std::make_shared<MultiArray>(shape, DataType::float32);
}

// Reads one element as float. The default index 0 reads a feature's first value.
float first(const platform::ml::FeatureProvider& input, const std::string& name, std::size_t index = 0) {
    return static_cast<float>(input.featureValue(name)->multiArrayValue()->value(index));
}

// Projected frame t holds t in every channel; the caches go back as they came.
class ProjectingEncoder : public platform::ml::Kernel {
public:
    Outputs predict(const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                    const platform::ml::PredictionOptions&) override {
        std::this_thread::sleep_for(encoderTime);
        // The outputs are allocated anew on each call, so allocation is part of the encoder's
        // cost.
        auto projected = floats({1, frames, width});
        for (std::size_t i = 0; i < projected->count(); ++i) {
            // Integer division gives row t all t. For example, element 3205 / 640 = 5, the spoken
            // frame.
            projected->data<float>()[i] = static_cast<float>(i / width);
        }
        return multilingualbench::withCachesEchoed(
            {{"encoded", FeatureValue(floats({1, static_cast<std::size_t>(geometry.encoderDim), frames}))},
             {"encoder_proj", FeatureValue(projected)}},
            input);
    }
};

// The prediction network alone: "decoder_out" carries the token it was fed.
class BareDecoder : public platform::ml::Kernel {
public:
    Outputs predict(const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                    const platform::ml::PredictionOptions&) override {
        // Counted so the first benchmark can report prediction-network runs per chunk.
        ++decoderPredictions;
        auto out = floats({1, width, 1});
        // Filling the output with the fed token lets BatchedJoint read the last token from the
        // first element of "decoder".
        std::fill_n(out->data<float>(), width, first(input, "token"));
        return {{"decoder_out", FeatureValue(out)},
                {"h_out", *input.featureValue("h_in")},
                {"c_out", *input.featureValue("c_in")}};
    }
};

// Token 0 at the spoken frame when the decoder has not emitted it yet, else the blank.
float decision(float frame, float fed) { return frame == spokenFrame && fed == blank ? 0 : blank; }

// Scores window frames per call with one-hot logits. Row r's first projected value is its frame
// index, and its 1 lands at r * vocabulary + token. If frame 5 sits in row 5 with blank fed, the 1
// lands at 5 * vocabulary + 0.
class BatchedJoint : public platform::ml::Kernel {
public:
    Outputs predict(const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                    const platform::ml::PredictionOptions&) override {
        auto logits = floats({1, window, 1, vocabulary});
        // Zeroed so that every entry but the chosen one is 0.
        std::fill_n(logits->data<float>(), logits->count(), 0.0F);
        for (std::size_t row = 0; row < window; ++row) {
            const float token = decision(first(input, "encoder_proj", row * width), first(input, "decoder"));
            logits->data<float>()[row * vocabulary + static_cast<std::size_t>(token)] = 1;
        }
        return {{"logits", FeatureValue(logits)}};
    }
};

// The per-frame route combines one prediction-network step and one joint step. Each call counts as
// a decoder prediction and sleeps stepTime before answering a single logits row.
class ProjectedDecoderJoint : public platform::ml::Kernel {
public:
    Outputs predict(const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                    const platform::ml::PredictionOptions&) override {
        ++decoderPredictions;
        std::this_thread::sleep_for(stepTime);
        auto logits = floats({1, vocabulary});
        std::fill_n(logits->data<float>(), vocabulary, 0.0F);
        logits->data<float>()[static_cast<std::size_t>(decision(first(input, "encoder_proj"), first(input, "token")))] =
            1;
        return {{"logits", FeatureValue(logits)},
                {"h_out", *input.featureValue("h_in")},
                {"c_out", *input.featureValue("c_in")}};
    }
};

class Variant {
public:
    Variant() {
        // Registration precedes the loads below, whose manifests name these kernels.
        platform::ml::registerKernel("multilingual-routes-encoder",
                                     [](const auto&) { return std::make_unique<ProjectingEncoder>(); });
        platform::ml::registerKernel("multilingual-routes-decoder",
                                     [](const auto&) { return std::make_unique<BareDecoder>(); });
        platform::ml::registerKernel("multilingual-routes-batched",
                                     [](const auto&) { return std::make_unique<BatchedJoint>(); });
        platform::ml::registerKernel("multilingual-routes-noencproj",
                                     [](const auto&) { return std::make_unique<ProjectedDecoderJoint>(); });
        multilingualbench::writeVariantFiles(folder_.path());
        const auto token = feature("token", {1, 1}, DataType::int32);
        const auto length = feature("token_length", {1}, DataType::int32);
        const auto h = feature("h_in", recurrent());
        const auto c = feature("c_in", recurrent());
        const auto hOut = feature("h_out", recurrent());
        const auto cOut = feature("c_out", recurrent());
        // The declared encoder_proj shape {1, frames, width} matches what ProjectingEncoder fills.
        folder_.load("encoder.mlmodelc",
                     benchsupport::manifest(
                         "multilingual-routes-encoder", multilingualbench::encoderInputs(),
                         multilingualbench::withCacheOutputs(nlohmann::json::array(
                             {feature("encoded", {1, 1024, frames}), feature("encoder_proj", {1, frames, width})}))));
        const nlohmann::json decoderOutputs{feature("decoder_out", {1, width, 1}), hOut, cOut};
        folder_.load("decoder.mlmodelc",
                     benchsupport::manifest("multilingual-routes-decoder", {token, length, h, c}, decoderOutputs));
        // The batched joint takes window frames of projection at once, plus one decoder output.
        folder_.load(
            "joint_noencproj_batched.mlmodelc",
            benchsupport::manifest("multilingual-routes-batched",
                                   {feature("encoder_proj", {1, window, width}), feature("decoder", {1, width, 1})},
                                   nlohmann::json::array({feature("logits", {1, window, 1, vocabulary})})));
        const nlohmann::json fusedOutputs{feature("logits", {1, vocabulary}), hOut, cOut};
        // The per-frame bundle takes token, length, states and a single projected frame.
        folder_.load("decoder_joint_noencproj.mlmodelc",
                     benchsupport::manifest("multilingual-routes-noencproj",
                                            {token, length, h, c, feature("encoder_proj", {1, 1, width})},
                                            fusedOutputs));
    }

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    // The folder is removed with the Variant when the benchmark function returns.
    benchsupport::BundleFolder folder_{"multilingual-routes-bench"};
};

// Argument: 1 for the speculative route, 0 for the per-frame route.
void BM_StreamingNemotronMultilingualOneSpokenFrame(benchmark::State& state) {
    // Both delays are zeroed, so only the routing's own work and call count matter here.
    encoderTime = std::chrono::microseconds{0};
    stepTime = std::chrono::microseconds{0};
    const Variant variant;
    quorl::StreamingNemotronMultilingualAsrManager manager(std::nullopt, {.smartSpeculative = state.range(0) == 1});
    manager.loadModels(variant.path());
    const auto chunk = speechLike(static_cast<std::size_t>(geometry.chunkSamples()));
    // Taken after loadModels, so any predictions made while loading are not counted.
    const std::size_t before = decoderPredictions;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.process(chunk));
        // The reset is left out of the timing, and each iteration starts a fresh stream.
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    // Runs per chunk. For example, 30 new predictions over 10 iterations gives 3.
    state.counters["decoder_predictions_per_chunk"] =
        static_cast<double>(decoderPredictions - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StreamingNemotronMultilingualOneSpokenFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Argument: 1 with the look-ahead, 0 without. The encoder takes 2 ms, each per-frame decoding step 150 µs.
void BM_StreamingNemotronMultilingualThreeBufferedChunks(benchmark::State& state) {
    // The encoder takes 2 ms and each per-frame step 150 µs. Both must be set before the manager
    // runs, because the kernels read them per call.
    encoderTime = std::chrono::microseconds{2000};
    stepTime = std::chrono::microseconds{150};
    const Variant variant;
    quorl::StreamingNemotronMultilingualAsrManager manager(
        std::nullopt, {.smartSpeculative = false, .lookAhead = state.range(0) == 1});
    manager.loadModels(variant.path());
    // Three chunks' worth of audio in one process call, so that they arrive buffered together.
    const auto audio = speechLike(3 * static_cast<std::size_t>(geometry.chunkSamples()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.process(audio));
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StreamingNemotronMultilingualThreeBufferedChunks)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

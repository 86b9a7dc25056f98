/*
 * Runs the seven Kokoro stage models in sequence to turn encoded phoneme ids and a voice style
 * into audio samples. synthesize checks both 128-value style vectors and then builds a ChainRun.
 * Its FixedInputs turn the request into model arrays once, and each stage step copies earlier
 * outputs into the element type the next model takes and runs the store's model for that stage.
 * Cancellation is checked before the run and after each stage up to the vocoder, and each stage's
 * wall time is recorded into the result's timings.
 */
#include "QuorlAudio/tts/kokoro/KokoroAneSynthesizer.hpp"

#include "QuorlAudio/tts/frontend/KokoroAneError.hpp"
#include "QuorlAudio/tts/kokoro/KokoroAneFrameCounts.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/SecondsSince.hpp"
#include "platform/core/Task.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/MultiArrayCopy.hpp"
#include "platform/ml/MultiArrayFloats.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"
#include "platform/ml/MultiArrayOutput.hpp"

#include <chrono>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace quorl {
namespace {

using Request = KokoroAneSynthesizer::Request;

using platform::ml::FeatureProvider;
using platform::ml::MultiArray;
using ArrayPointer = std::shared_ptr<MultiArray>;
using Outputs = std::shared_ptr<const FeatureProvider>;
using Inputs = std::map<std::string, platform::ml::FeatureValue>;

// Both style vectors must hold exactly this many floats; each is shaped {1, 128} for the models.
constexpr std::size_t styleLength = 128;

void checkStyleLength(const std::vector<float>& style, const char* name) {
    if (style.size() != styleLength) {
        throw KokoroAneError::invalidVoicePack(std::string(name) + " must be length 128, got " +
                                               std::to_string(style.size()));
    }
}

void checkCancellation() { platform::core::Task::checkCancellation(); }

// When multiArrayOutput yields no array, the error names the stage and the key that was expected.
ArrayPointer outputArray(const FeatureProvider& outputs, const std::string& key, KokoroAneStage stage) {
    auto array = platform::ml::multiArrayOutput(outputs, key);
    if (!array) {
        throw KokoroAneError::unexpectedOutputShape(std::string(rawValue(stage)), "MLMultiArray for '" + key + "'",
                                                    "nil");
    }
    return array;
}

// The output is copied into a dense array of the stated element type before it is fed on, whatever
// type the producing model returned.
ArrayPointer rebuild16(const FeatureProvider& outputs, const std::string& key, KokoroAneStage stage) {
    const auto array = outputArray(outputs, key, stage);
    return platform::ml::denseCopy(*array, platform::ml::DataType::float16);
}

ArrayPointer rebuild32(const FeatureProvider& outputs, const std::string& key, KokoroAneStage stage) {
    const auto array = outputArray(outputs, key, stage);
    return platform::ml::denseCopy(*array, platform::ml::DataType::float32);
}

// The inputs built once per call and shared by the stages that take them.
struct FixedInputs {
    ArrayPointer inputIds;
    ArrayPointer attentionMask;
    ArrayPointer styleS16;
    ArrayPointer styleTimbre32;
    ArrayPointer styleTimbre16;
    ArrayPointer speed16;

    // Token arrays are {1, N} for N ids, and the attention mask is N ones, so every token is
    // attended. The timbre style is built twice: float32 for the noise stage and float16 for the
    // vocoder. Speed is a one-element float16 array.
    explicit FixedInputs(const Request& request) {
        const MultiArray::Shape tokens{1, request.inputIds.size()};
        const MultiArray::Shape style{1, styleLength};
        const std::vector<std::int32_t> ones(request.inputIds.size(), 1);
        const float speed[] = {request.speed};
        inputIds = platform::ml::int32Array(tokens, request.inputIds);
        attentionMask = platform::ml::int32Array(tokens, ones);
        styleS16 = platform::ml::float16Array(style, request.styleS);
        styleTimbre32 = platform::ml::float32Array(style, request.styleTimbre);
        styleTimbre16 = platform::ml::float16Array(style, request.styleTimbre);
        speed16 = platform::ml::float16Array({1}, speed);
    }
};

// One run of the chain: each stage's step reads what the stages before it left here.
class ChainRun {
public:
    ChainRun(const Request& request, const KokoroAneModelStore& store) : fixed_(request), store_(store) {}

    // The stage order is fixed: each step reads members that earlier steps set, so reordering
    // would pass null arrays. tokenCount is reported as encoderTokens, and sampleRate keeps the
    // result type's default.
    KokoroAneSynthesisResult run(int tokenCount) {
        albert();
        postAlbert();
        alignment();
        prosody();
        noise();
        vocoder();
        return {.samples = tail(), .encoderTokens = tokenCount, .acousticFrames = frames_, .timings = timings_};
    }

private:
    // The model is looked up for every stage, so a store cleaned up mid-run throws modelNotLoaded
    // at the next stage. Time is recorded only for a successful prediction. Cancellation passes
    // through unchanged, and any other error becomes predictionFailed naming the stage.
    Outputs predict(KokoroAneStage stage, Inputs inputs) {
        const auto model = store_.model(stage);
        const platform::ml::DictionaryFeatureProvider provider(std::move(inputs));
        const auto start = std::chrono::steady_clock::now();
        try {
            auto outputs = model->predict(provider, platform::ml::PredictionOptions{});
            timings_.forStage(stage) = platform::core::secondsSince(start) * 1000.0;
            return outputs;
        } catch (const platform::core::CancellationError&) {
            throw;
        } catch (const std::exception&) {
            throw KokoroAneError::predictionFailed(std::string(rawValue(stage)), std::current_exception());
        }
    }

    void albert() {
        const auto outputs =
            predict(KokoroAneStage::albert, {{"input_ids", fixed_.inputIds}, {"attention_mask", fixed_.attentionMask}});
        bertDur_ = rebuild16(*outputs, "bert_dur", KokoroAneStage::albert);
        checkCancellation();
    }

    void postAlbert() {
        constexpr auto stage = KokoroAneStage::postAlbert;
        const auto outputs = predict(stage, {{"bert_dur", bertDur_},
                                             {"input_ids", fixed_.inputIds},
                                             {"style_s", fixed_.styleS16},
                                             {"speed", fixed_.speed16},
                                             {"attention_mask", fixed_.attentionMask}});
        // The predicted per-token durations become integer frame counts: their total is reported
        // as acousticFrames, and the counts form pred_dur, shaped {1, count}.
        const auto durations = platform::ml::floatElements(*outputArray(*outputs, "duration", stage));
        const auto frames = KokoroAneFrameCounts::fromDurations(durations);
        frames_ = frames.total;
        predDur_ = platform::ml::int32Array({1, frames.counts.size()}, frames.counts);
        d_ = rebuild16(*outputs, "d", stage);
        tEn_ = rebuild16(*outputs, "t_en", stage);
        checkCancellation();
    }

    void alignment() {
        constexpr auto stage = KokoroAneStage::alignment;
        const auto outputs = predict(stage, {{"pred_dur", predDur_}, {"d", d_}, {"t_en", tEn_}});
        en_ = rebuild16(*outputs, "en", stage);
        asr_ = rebuild16(*outputs, "asr", stage);
        checkCancellation();
    }

    void prosody() {
        constexpr auto stage = KokoroAneStage::prosody;
        const auto outputs = predict(stage, {{"en", en_}, {"style_s", fixed_.styleS16}});
        // F0 and N are kept as returned, because the noise stage and the vocoder each copy them
        // into the element type they take.
        f0_ = outputArray(*outputs, "F0", stage);
        n_ = outputArray(*outputs, "N", stage);
        checkCancellation();
    }

    void noise() {
        constexpr auto stage = KokoroAneStage::noise;
        // The noise model takes the F0 curve as float32, while the vocoder takes it as float16, so
        // the same curve is copied twice.
        const auto f0Curve = platform::ml::denseCopy(*f0_, platform::ml::DataType::float32);
        const auto outputs = predict(stage, {{"F0_curve", f0Curve}, {"style_timbre", fixed_.styleTimbre32}});
        checkCancellation();
        // Cancellation is checked before these copies, so a cancelled run skips them.
        f0Curve16_ = platform::ml::denseCopy(*f0_, platform::ml::DataType::float16);
        nPred16_ = platform::ml::denseCopy(*n_, platform::ml::DataType::float16);
        xSource0_ = rebuild16(*outputs, "x_source_0", stage);
        xSource1_ = rebuild16(*outputs, "x_source_1", stage);
    }

    void vocoder() {
        constexpr auto stage = KokoroAneStage::vocoder;
        const auto outputs = predict(stage, {{"asr", asr_},
                                             {"F0_curve", f0Curve16_},
                                             {"N_pred", nPred16_},
                                             {"x_source_0", xSource0_},
                                             {"x_source_1", xSource1_},
                                             {"style_timbre", fixed_.styleTimbre16}});
        checkCancellation();
        // x_pre is the only intermediate kept as float32.
        xPre_ = rebuild32(*outputs, "x_pre", stage);
    }

    std::vector<float> tail() {
        constexpr auto stage = KokoroAneStage::tail;
        const auto outputs = predict(stage, {{"x_pre", xPre_}});
        // No cancellation check follows this last stage; the audio output's elements are returned
        // as floats.
        return platform::ml::floatElements(*outputArray(*outputs, "audio", stage));
    }

    const FixedInputs fixed_;
    const KokoroAneModelStore& store_;
    KokoroAneStageTimings timings_;
    int frames_ = 0;
    ArrayPointer bertDur_, predDur_, d_, tEn_, en_, asr_, f0_, n_, f0Curve16_, nPred16_, xSource0_, xSource1_, xPre_;
};

} // namespace

KokoroAneSynthesizer::KokoroAneSynthesizer(std::shared_ptr<const KokoroAneModelStore> store)
    : store_(std::move(store)) {}

KokoroAneSynthesisResult KokoroAneSynthesizer::synthesize(const Request& request) const {
    // Both styles are checked before any model runs, so a wrong-sized voice pack fails with
    // invalidVoicePack without running a stage.
    checkStyleLength(request.styleS, "style_s");
    checkStyleLength(request.styleTimbre, "style_timbre");
    checkCancellation();
    // The ChainRun is a temporary holding a reference to the store, which this synthesiser's
    // shared pointer keeps alive for the call; the id count is narrowed to int for encoderTokens.
    return ChainRun(request, *store_).run(static_cast<int>(request.inputIds.size()));
}

} // namespace quorl

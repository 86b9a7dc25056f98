/*
 * Turns one request of StyleTTS2 token ids and a reference log-mel into audio samples. synthesize
 * checks the input, fixes the padded token length, then runs the store's models as private run*
 * steps, passing each output on as plain float vectors laid out channel-major. The order is set by
 * data: BERT feeds both the sampler and the duration predictor, the blended style feeds every
 * later model, and the alignment built from the rounded durations fixes the frame count of all
 * models after it. Each step fetches its model from store_ and checks the output shapes it depends
 * on; the only other shared member is logger_.
 */
#include "QuorlAudio/tts/styletts2/StyleTTS2Synthesizer.hpp"

#include "QuorlAudio/tts/styletts2/StyleTTS2Constants.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2Error.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2GlueOps.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2NoiseSource.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2StagePrediction.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/ml/MessageText.hpp"
#include "platform/ml/MultiArrayFloats.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"

#include <algorithm>
#include <climits>
#include <string>

namespace quorl {
namespace {

namespace glue = StyleTTS2GlueOps;
namespace prediction = StyleTTS2StagePrediction;
using platform::core::concatenated;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;

constexpr auto melBands = static_cast<std::size_t>(StyleTTS2Constants::melNMels);
constexpr auto styleDim = static_cast<std::size_t>(StyleTTS2Constants::styleDim);
constexpr auto styleHalf = static_cast<std::size_t>(StyleTTS2Constants::refSplit);
// Values per Gaussian noise block fed to the fused sampler.
constexpr std::size_t noiseBlock = 256;
// The sampler's auxiliary noise is four blocks of noiseBlock values, so 4 × 256 = 1024 values are
// drawn after the first block.
constexpr std::size_t auxiliaryNoiseBlocks = 4;
// Channels of decoder_pre's output, which also gives the shape of decoder_upsample's x_pre input.
constexpr std::size_t decoderChannels = 512;

// Renders an output's shape for the invalidTensorShape messages below.
std::string shapeText(const MultiArray& array) { return platform::ml::shapeText(array.shape()); }

// Wraps values as a float32 model input of the given shape; callers build each shape from the same
// lengths they used to size the values.
FeatureValue floats(std::span<const float> values, const std::vector<std::size_t>& shape) {
    return platform::ml::float32Array(shape, values);
}

FeatureValue int32s(std::span<const std::int32_t> values, const std::vector<std::size_t>& shape) {
    return platform::ml::int32Array(shape, values);
}

// The channels of an output laid out [C][length]: refused unless its size is a positive multiple of length.
std::size_t channelsOf(const MultiArray& array, std::size_t length, const std::string& stage) {
    // Callers pass realN or paddedT as length, both at least 1; for example a count of 5120 over
    // length 10 gives 512 channels, while a count of 5121 is refused.
    if (array.count() == 0 || array.count() % length != 0) {
        throw StyleTTS2Error::invalidTensorShape(stage, concatenated({"[1, C, ", std::to_string(length), "]"}),
                                                 shapeText(array));
    }
    return array.count() / length;
}

// Requires an exact element count, whatever the rank; expected is used only in the message.
void requireCount(const MultiArray& array, std::size_t count, const std::string& stage, const std::string& expected) {
    if (array.count() != count) {
        throw StyleTTS2Error::invalidTensorShape(stage, expected, shapeText(array));
    }
}

// features [channels][realN] spread over the frames of each token, then shifted one frame for the vocoder.
std::vector<float> framewise(std::span<const float> features, std::size_t channels, const glue::Alignment& alignment) {
    // features is [channels][tokens]. Multiplying by the [tokens][totalFrames] alignment gives
    // [channels][totalFrames], so each token's column is repeated over the frames it was given.
    const std::size_t tokens = features.size() / channels;
    auto expanded =
        glue::matmulAligned({features, channels, tokens}, {alignment.matrix, tokens, alignment.totalFrames});
    // The vocoder shift is applied only when the constant asks for it; otherwise the expanded
    // features are returned as they are.
    if (!StyleTTS2Constants::applyHifiganAsrShift) {
        return expanded;
    }
    return glue::hifiganShift({expanded, channels, alignment.totalFrames});
}

// The token length of the BERT and sampler models for realN tokens: the default 57 or the smallest bucket.
std::size_t paddedLength(std::size_t realN) {
    // For example, 40 tokens run on the default-length models, while more than defaultBertTokens
    // tokens take the bucket that resolveBucket picks.
    if (realN <= static_cast<std::size_t>(StyleTTS2Constants::defaultBertTokens)) {
        return StyleTTS2Constants::defaultBertTokens;
    }
    // Checked before resolveBucket so that an oversize request fails before any model runs; the
    // min keeps the reported count within int range.
    if (realN > static_cast<std::size_t>(StyleTTS2Constants::largestBucket)) {
        throw StyleTTS2Error::noBucketAvailable(static_cast<int>(std::min<std::size_t>(realN, INT_MAX)));
    }
    return static_cast<std::size_t>(StyleTTS2ModelStore::resolveBucket(static_cast<int>(realN)));
}

} // namespace

// The request's tokens together with both lengths, passed to the text encoder, BERT, the sampler
// and the duration predictor; tokenIds borrows the request's buffer for the length of one
// synthesize call.
struct StyleTTS2Synthesizer::Chunk {
    std::span<const std::int32_t> tokenIds;
    std::size_t realN;
    // The token length of the BERT and sampler models chosen for realN.
    std::size_t paddedT;
};

struct StyleTTS2Synthesizer::BertOutputs {
    // [paddedT][bertChannels], the sampler's embedding.
    std::vector<float> bertDur;
    // Found by channelsOf over paddedT, so the sampler reshapes bertDur as [1, paddedT,
    // bertChannels].
    std::size_t bertChannels;
    // [dEnChannels][realN], cut to the real tokens.
    std::vector<float> dEn;
    // Taken from d_en's shape [1, C, paddedT], which runBert checks.
    std::size_t dEnChannels;
};

// The duration predictor's two outputs, with both checked against realN.
struct StyleTTS2Synthesizer::DurationOutputs {
    // [realN][channels]
    std::vector<float> d;
    // Found as d's count divided by realN.
    std::size_t channels;
    // One rounded frame count per real token; these build the alignment.
    std::vector<std::int64_t> durations;
};

// The fused source model's three outputs in output order. f0 and n go to decoder_pre and har goes
// to decoder_upsample, each with whatever length the model returned.
struct StyleTTS2Synthesizer::SourceOutputs {
    std::vector<float> f0;
    std::vector<float> n;
    std::vector<float> har;
};

StyleTTS2Synthesizer::StyleTTS2Synthesizer(std::shared_ptr<StyleTTS2ModelStore> store) : store_(std::move(store)) {}

// Every check on the input runs before the first model, so a bad request costs no inference.
std::vector<float> StyleTTS2Synthesizer::synthesize(const Request& request) const {
    const std::size_t realN = request.tokenIds.size();
    if (realN == 0) {
        throw StyleTTS2Error::invalidTensorShape("tokens", "[1, N] with N >= 1", "[1, 0]");
    }
    // Computed before any model runs, so more tokens than the largest bucket throw
    // noBucketAvailable at once.
    const auto paddedT = paddedLength(realN);
    // The mel must hold exactly melBands × frames values; for example, 100 frames need 80 × 100 =
    // 8000 values.
    if (request.referenceMelFrames < 1 ||
        request.referenceMel.size() != melBands * static_cast<std::size_t>(request.referenceMelFrames)) {
        throw StyleTTS2Error::invalidTensorShape(
            "ref_encoder.mel", concatenated({"80 x ", std::to_string(request.referenceMelFrames), " values"}),
            std::to_string(request.referenceMel.size()) + " values");
    }
    const Chunk chunk{.tokenIds = request.tokenIds, .realN = realN, .paddedT = paddedT};

    // The text encoder, BERT and the reference encoder need only the request. The sampler then
    // needs BERT's embedding and refS, and the blend needs both sPred and refS.
    const auto tEnc = runTextEncoder(chunk);
    const auto bert = runBert(chunk);
    const auto refS = runRefEncoder(request.referenceMel, request.referenceMelFrames);
    const auto sPred = runFusedSampler(chunk, bert, refS, request.noiseSeed);
    const auto style = glue::blendStyle(sPred, refS, request.alpha, request.beta);
    // Only the s128 half of the blended style conditions the duration predictor and the source
    // model; ref128 conditions the two decoders.
    const auto duration = runDurationPredictor(chunk, bert, style.s128);
    const auto alignment = glue::buildAlignmentMatrix(duration.durations);
    // Every frame-axis shape from here on is built from this count.
    const std::size_t frames = alignment.totalFrames;
    logger_.info(concatenated(
        {"StyleTTS2 alignment: ", std::to_string(realN), " tokens \u2192 ", std::to_string(frames), " frames"}));

    // d arrives as [realN][channels] and framewise needs [channels][realN], so it is transposed
    // first.
    const auto en =
        framewise(glue::transposeLast2D({duration.d, realN, duration.channels}), duration.channels, alignment);
    // runTextEncoder has already checked that tEnc's size divides by realN.
    const std::size_t textChannels = tEnc.size() / realN;
    const auto asr = framewise(tEnc, textChannels, alignment);
    const auto source = runFusedF0nHarSource(en, duration.channels, frames, style.s128);
    const auto xPre = runDecoderPre(asr, textChannels, frames, source, style.ref128);
    // decoder_pre's output was checked to hold 2 × frames frames, so the same length is passed as
    // x_pre's width.
    auto audio = runDecoderUpsample(xPre, 2 * frames, style.ref128, source.har);
    // Drops tailTrimSamples samples from the end; the min empties audio shorter than the trim
    // rather than underflowing, so 500 samples with a trim of 1000 gives none.
    audio.resize(audio.size() - std::min(audio.size(), static_cast<std::size_t>(StyleTTS2Constants::tailTrimSamples)));
    return audio;
}

std::vector<float> StyleTTS2Synthesizer::runTextEncoder(const Chunk& chunk) const {
    const auto model = store_->textEncoder();
    // The text encoder runs on realN tokens with no padding, so input_lengths equals the token
    // axis and the mask holds one zero per token.
    const std::int32_t length = static_cast<std::int32_t>(chunk.realN);
    const std::vector<float> mask(chunk.realN, 0.0F);
    const auto outputs = prediction::predict(*model,
                                             {{"tokens", int32s(chunk.tokenIds, {1, chunk.realN})},
                                              {"input_lengths", int32s(std::span(&length, 1), {1})},
                                              {"text_mask", floats(mask, {1, chunk.realN})}},
                                             "text_encoder");
    const auto tEnc = prediction::singleOutput(*model, *outputs, "text_encoder");
    // Called only for its shape check. synthesize works the channel count out again from the
    // returned size.
    channelsOf(*tEnc, chunk.realN, "text_encoder");
    return platform::ml::floatElements(*tEnc);
}

StyleTTS2Synthesizer::BertOutputs StyleTTS2Synthesizer::runBert(const Chunk& chunk) const {
    // The store picks the BERT model from realN, and paddedLength has already given the length
    // that model takes.
    const auto model = store_->bert(static_cast<int>(chunk.realN));
    // The ids are padded with zeros up to paddedT, and the mask marks real positions with 1; for
    // realN 40 and paddedT 57, that is 40 ids then 17 zeros, with a mask of 40 ones then 17 zeros.
    std::vector<std::int32_t> tokens(chunk.paddedT, 0);
    std::ranges::copy(chunk.tokenIds, tokens.begin());
    std::vector<std::int32_t> mask(chunk.paddedT, 0);
    std::fill_n(mask.begin(), chunk.realN, 1);
    const auto outputs = prediction::predict(
        *model, {{"tokens", int32s(tokens, {1, chunk.paddedT})}, {"attention_mask", int32s(mask, {1, chunk.paddedT})}},
        "bert");
    // Two outputs in the model's order: the sampler embedding first, then d_en.
    const auto arrays = prediction::orderedOutputArrays(*model, *outputs, "bert", 2);
    const auto& dEnShape = arrays[1]->shape();
    // d_en must be rank 3 with a non-empty first two axes and paddedT last, because the copy below
    // indexes rows of paddedT.
    if (dEnShape.size() != 3 || dEnShape[0] == 0 || dEnShape[1] == 0 || dEnShape[2] != chunk.paddedT) {
        throw StyleTTS2Error::invalidTensorShape(
            "bert.d_en", concatenated({"[1, C, ", std::to_string(chunk.paddedT), "]"}), shapeText(*arrays[1]));
    }
    // bertDur keeps its padded length, since the sampler takes it at paddedT; only dEn is cut to
    // the real tokens.
    BertOutputs bert{.bertDur = platform::ml::floatElements(*arrays[0]),
                     .bertChannels = channelsOf(*arrays[0], chunk.paddedT, "bert"),
                     .dEn = std::vector<float>(dEnShape[1] * chunk.realN),
                     .dEnChannels = dEnShape[1]};
    const auto source = platform::ml::floatElements(*arrays[1]);
    // Copies the first realN values of each channel row. For paddedT 57 and realN 40, channel 2
    // reads from offset 114 and writes at offset 80, so the padding columns are dropped.
    for (std::size_t channel = 0; channel < bert.dEnChannels; ++channel) {
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(channel * chunk.paddedT), chunk.realN,
                    bert.dEn.begin() + static_cast<std::ptrdiff_t>(channel * chunk.realN));
    }
    return bert;
}

std::vector<float> StyleTTS2Synthesizer::runRefEncoder(std::span<const float> mel, int frames) const {
    const auto model = store_->refEncoder();
    // The mel is fed as [1, 1, melBands, frames], the layout synthesize checked against the
    // request.
    const auto outputs = prediction::predict(
        *model, {{"mel", floats(mel, {1, 1, melBands, static_cast<std::size_t>(frames)})}}, "ref_encoder");
    const auto refS = prediction::singleOutput(*model, *outputs, "ref_encoder");
    // The reference style must hold styleDim values, since blendStyle splits it into two halves.
    requireCount(*refS, styleDim, "ref_encoder", "[1, 256]");
    return platform::ml::floatElements(*refS);
}

std::vector<float> StyleTTS2Synthesizer::runFusedSampler(const Chunk& chunk, const BertOutputs& bert,
                                                         std::span<const float> refS, std::uint64_t noiseSeed) const {
    // Like BERT, the sampler model is chosen from realN, so its embedding input takes the same
    // paddedT.
    const auto model = store_->sampler(static_cast<int>(chunk.realN));
    // A fresh source for each call, seeded by the request, so the same seed draws the same noise.
    // noise_init is drawn before noises_aux, and swapping the two draws would change both.
    StyleTTS2NoiseSource noise(noiseSeed);
    const auto noiseInit = noise.nextGaussianArray(noiseBlock);
    const auto noisesAux = noise.nextGaussianArray(auxiliaryNoiseBlocks * noiseBlock);
    const auto outputs =
        prediction::predict(*model,
                            {{"noise_init", floats(noiseInit, {1, 1, noiseBlock})},
                             {"noises_aux", floats(noisesAux, {auxiliaryNoiseBlocks, 1, 1, noiseBlock})},
                             {"embedding", floats(bert.bertDur, {1, chunk.paddedT, bert.bertChannels})},
                             {"features", floats(refS, {1, styleDim})}},
                            "fused_diffusion_sampler");
    const auto sPred = prediction::singleOutput(*model, *outputs, "fused_diffusion_sampler");
    requireCount(*sPred, styleDim, "fused_diffusion_sampler", "[1, 256]");
    return platform::ml::floatElements(*sPred);
}

StyleTTS2Synthesizer::DurationOutputs StyleTTS2Synthesizer::runDurationPredictor(const Chunk& chunk,
                                                                                 const BertOutputs& bert,
                                                                                 std::span<const float> s128) const {
    // The duration predictor is not bucketed; it runs on d_en already cut to realN, with one zero
    // of mask per token.
    const auto model = store_->durationPredictor();
    const std::vector<float> mask(chunk.realN, 0.0F);
    const auto outputs = prediction::predict(*model,
                                             {{"d_en", floats(bert.dEn, {1, bert.dEnChannels, chunk.realN})},
                                              {"s", floats(s128, {1, styleHalf})},
                                              {"text_mask", floats(mask, {1, chunk.realN})}},
                                             "duration_predictor");
    const auto arrays = prediction::orderedOutputArrays(*model, *outputs, "duration_predictor", 2);
    DurationOutputs duration{.d = platform::ml::floatElements(*arrays[0]),
                             .channels = channelsOf(*arrays[0], chunk.realN, "duration_predictor"),
                             .durations = glue::roundDurations(*arrays[1])};
    // Rounding can yield any count, so it is checked against realN here; the alignment needs one
    // duration per token.
    if (duration.durations.size() != chunk.realN) {
        throw StyleTTS2Error::invalidTensorShape(
            "duration_logits", concatenated({"[1, ", std::to_string(chunk.realN), ", C]"}), shapeText(*arrays[1]));
    }
    return duration;
}

StyleTTS2Synthesizer::SourceOutputs StyleTTS2Synthesizer::runFusedF0nHarSource(std::span<const float> en,
                                                                               std::size_t enChannels,
                                                                               std::size_t totalFrames,
                                                                               std::span<const float> s128) const {
    const auto model = store_->fusedF0nHarSource();
    // en is the framewise duration feature [enChannels][totalFrames]. No output shape is checked
    // here; the sizes are passed on to the decoders as they come.
    const auto outputs = prediction::predict(
        *model, {{"en", floats(en, {1, enChannels, totalFrames})}, {"s", floats(s128, {1, styleHalf})}},
        "fused_f0n_har_source");
    const auto arrays = prediction::orderedOutputArrays(*model, *outputs, "fused_f0n_har_source", 3);
    return {.f0 = platform::ml::floatElements(*arrays[0]),
            .n = platform::ml::floatElements(*arrays[1]),
            .har = platform::ml::floatElements(*arrays[2])};
}

std::vector<float> StyleTTS2Synthesizer::runDecoderPre(std::span<const float> asr, std::size_t asrChannels,
                                                       std::size_t totalFrames, const SourceOutputs& source,
                                                       std::span<const float> ref) const {
    const auto model = store_->decoderPre();
    const auto outputs = prediction::predict(*model,
                                             {{"asr", floats(asr, {1, asrChannels, totalFrames})},
                                              {"f0_pred", floats(source.f0, {1, source.f0.size()})},
                                              {"n_pred", floats(source.n, {1, source.n.size()})},
                                              {"ref", floats(ref, {1, styleHalf})}},
                                             "decoder_pre");
    const auto xPre = prediction::singleOutput(*model, *outputs, "decoder_pre");
    // For 100 alignment frames, the output must hold 512 × 200 = 102400 values.
    requireCount(*xPre, decoderChannels * 2 * totalFrames, "decoder_pre",
                 concatenated({"[1, 512, ", std::to_string(2 * totalFrames), "]"}));
    return platform::ml::floatElements(*xPre);
}

std::vector<float> StyleTTS2Synthesizer::runDecoderUpsample(std::span<const float> xPre, std::size_t xPreFrames,
                                                            std::span<const float> ref,
                                                            std::span<const float> harSource) const {
    const auto model = store_->decoderUpsample();
    const auto outputs = prediction::predict(*model,
                                             {{"x_pre", floats(xPre, {1, decoderChannels, xPreFrames})},
                                              {"ref", floats(ref, {1, styleHalf})},
                                              {"har_source", floats(harSource, {1, 1, harSource.size()})}},
                                             "decoder_upsample");
    return platform::ml::floatElements(*prediction::singleOutput(*model, *outputs, "decoder_upsample"));
}

} // namespace quorl

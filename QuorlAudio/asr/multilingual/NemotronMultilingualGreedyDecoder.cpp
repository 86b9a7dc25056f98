/*
 * Turns one chunk of encoder frames into token ids by greedy transducer search. decodeChunk visits
 * the frames in order. For each frame, frameInputs cuts out that frame's encoder column, plus its
 * projected row when a projection-fed model is loaded. decodeSymbols then repeats symbol steps
 * until the model predicts blank or the Flavour's cap is reached. runSymbolStep sends the current
 * token and recurrent state through the first loaded model route and returns a Step, which emit
 * folds into the caller's state and the shared transcript; the Flavour values separate the
 * per-frame route from the drain of a speculative hit frame.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualGreedyDecoder.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "platform/dsp/Vector.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/MultiArrayFloats.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"
#include "platform/ml/MultiArrayOutput.hpp"

#include <algorithm>
#include <map>

namespace quorl {
namespace {

using platform::ml::DataType;
using platform::ml::FeatureValue;
using platform::ml::int32Array;
using platform::ml::MultiArray;
using Inputs = std::map<std::string, FeatureValue>;

// Caps the symbols one frame may emit, so a model that never predicts blank on a frame still moves
// on after 10 tokens.
constexpr std::size_t maxSymbolsPerFrame = 10;
// Each encoder frame spans this many seconds in the timings. For example, a frame base of 100 and
// frame 3 of the chunk give a start of 8.24 s and an end of 8.32 s.
constexpr double secondsPerFrame = 0.08;
constexpr const char* decoderFailure = "Decoder failed";
// Thrown by runSymbolStep when none of the fused models is loaded and the decoder or joint is also
// missing.
constexpr const char* noPathFailure = "No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint";

// An absent options value falls back to a default-constructed PredictionOptions, so callers can
// pass std::nullopt to ask for a plain prediction.
std::shared_ptr<const platform::ml::FeatureProvider>
predict(const platform::ml::Model& model, Inputs inputs,
        const std::optional<platform::ml::PredictionOptions>& options) {
    return model.predict(platform::ml::DictionaryFeatureProvider(std::move(inputs)),
                         options.value_or(platform::ml::PredictionOptions{}));
}

// Turns a missing output into ASRError::processingFailed with the caller's route-specific text, so
// every caller gets a non-null array.
std::shared_ptr<MultiArray> required(const platform::ml::FeatureProvider& outputs, const std::string& name,
                                     const char* failure) {
    auto array = platform::ml::multiArrayOutput(outputs, name);
    if (!array) {
        throw ASRError::processingFailed(failure);
    }
    return array;
}

// Accepts only rank-3 arrays whose chosen dimension is at least `frames`. A longer dimension
// passes, and its extra frames are simply never read.
bool hasFrames(const MultiArray& array, std::size_t dimension, std::size_t frames) {
    return array.shape().size() == 3 && array.shape()[dimension] >= frames;
}

// Strips one pair of angle brackets from a tag piece, so "<fr>" gives "fr". A piece without both
// brackets, such as "fr" or "<fr", is returned unchanged.
std::string languageCode(const std::string& piece) {
    if (piece.size() >= 2 && piece.front() == '<' && piece.back() == '>') {
        return piece.substr(1, piece.size() - 2);
    }
    return piece;
}

} // namespace

// encoderStep is always set. encoderProjStep stays null unless both a projected array and the
// projection-fed decoder-joint are available, and runSymbolStep keys its first route on that null.
struct NemotronMultilingualGreedyDecoder::FrameInputs {
    std::shared_ptr<MultiArray> encoderStep;
    std::shared_ptr<MultiArray> encoderProjStep;
};

// What differs between a symbol step of the per-frame route and one of a speculative hit frame's drain.
struct NemotronMultilingualGreedyDecoder::Flavour {
    // Upper bound of symbol steps for one frame: 10 per frame, 9 in a drain, where the hit token
    // was already emitted.
    std::size_t maxSymbols;
    // Whether tokenFeatures refills the shared token and length buffers instead of allocating new
    // arrays for every step.
    bool reuseTokenBuffers;
    // When false, the bare decoder and joint run with default options instead of the stream's
    // stored ones.
    bool bareOptions;
    const char* noEncProjFailure;
    const char* argmaxFailure;
    const char* mergedFailure;
    const char* decoderFailure;
    const char* jointFailure;
};

std::vector<std::int64_t>
NemotronMultilingualGreedyDecoder::decodeChunk(const MultiArray& encoded, const MultiArray* encoderProj,
                                               NemotronMultilingualDecoderState& state) const {
    // An encoder output that is not rank 3 counts as zero frames. The chunk then emits nothing and
    // the state is left as it was.
    const std::size_t frames = encoded.shape().size() == 3 ? encoded.shape()[2] : 0;
    // A projected output that does not cover every frame cannot be read for all of them.
    const MultiArray* projected = encoderProj && hasFrames(*encoderProj, 1, frames) ? encoderProj : nullptr;
    std::vector<std::int64_t> emitted;
    // Frames must go strictly in order, because each frame starts from the token and h/c that the
    // previous frame's last emission left in `state`.
    for (std::size_t frame = 0; frame < frames; ++frame) {
        decodeFrame(frame, encoded, projected, state, emitted);
    }
    return emitted;
}

void NemotronMultilingualGreedyDecoder::decodeFrame(std::size_t frame, const MultiArray& encoded,
                                                    const MultiArray* encoderProj,
                                                    NemotronMultilingualDecoderState& state,
                                                    std::vector<std::int64_t>& emitted) const {
    // Built per call rather than static, because reuseTokenBuffers comes from this decoder's
    // context.
    const Flavour perFrame{
        .maxSymbols = maxSymbolsPerFrame,
        .reuseTokenBuffers = context_.reuseTokenBuffers,
        .bareOptions = true,
        .noEncProjFailure = "B3+B1 fused decoder_joint_noencproj failed",
        .argmaxFailure = "Triple-fused decoder_joint_argmax failed",
        .mergedFailure = "Fused decoder_joint failed",
        .decoderFailure = decoderFailure,
        .jointFailure = "Joint failed",
    };
    decodeSymbols(frame, frameInputs(frame, encoded, encoderProj), state, emitted, perFrame);
}

// The hit token counts as the frame's first symbol.
void NemotronMultilingualGreedyDecoder::drainFrame(std::size_t frame, const MultiArray& encoded,
                                                   const MultiArray& encoderProj,
                                                   NemotronMultilingualDecoderState& state,
                                                   std::vector<std::int64_t>& emitted) const {
    // Every field is fixed, so one static instance serves all drains. Token buffers are always
    // reused here, whatever the context says.
    static constexpr Flavour drain{
        .maxSymbols = maxSymbolsPerFrame - 1,
        .reuseTokenBuffers = true,
        .bareOptions = false,
        .noEncProjFailure = "Drain B3+B1 failed",
        .argmaxFailure = "Drain B2 failed",
        .mergedFailure = "Drain B1 failed",
        .decoderFailure = "Drain decoder failed",
        .jointFailure = "Drain joint failed",
    };
    // The projected array is always offered, but frameInputs only slices it when the
    // projection-fed decoder-joint is loaded.
    decodeSymbols(frame, frameInputs(frame, encoded, &encoderProj), state, emitted, drain);
}

void NemotronMultilingualGreedyDecoder::decodeSymbols(std::size_t frame, const FrameInputs& inputs,
                                                      NemotronMultilingualDecoderState& state,
                                                      std::vector<std::int64_t>& emitted,
                                                      const Flavour& flavour) const {
    // A blank step returns without calling emit. Its h/c are therefore discarded, and the next
    // frame starts from the state of the last non-blank token. If the cap is reached, the frame
    // ends without ever seeing a blank.
    for (std::size_t symbol = 0; symbol < flavour.maxSymbols; ++symbol) {
        const Step step = runSymbolStep(inputs, state, flavour);
        if (step.token == context_.config.blankIdx) {
            return;
        }
        emit(step, frame, state, emitted);
    }
}

NemotronMultilingualGreedyDecoder::FrameInputs
NemotronMultilingualGreedyDecoder::frameInputs(std::size_t frame, const MultiArray& encoded,
                                               const MultiArray* encoderProj) const {
    const auto& buffers = context_.buffers;
    FrameInputs inputs;
    // The shared buffer is used only when its element count equals D, which is dimension 1 of the
    // [1, D, T] encoder output. Because it is overwritten at the next frame, the step is valid
    // only for the current frame.
    if (buffers.encoderStep && buffers.encoderStep->count() == encoded.shape()[1]) {
        fillEncoderStep(*buffers.encoderStep, encoded, frame);
        inputs.encoderStep = buffers.encoderStep;
    } else {
        inputs.encoderStep = extractEncoderStep(encoded, frame);
    }
    // Without both the projected array and the projection-fed model, the projected step is left
    // empty. runSymbolStep then falls through to the routes that take the raw encoder step.
    if (!encoderProj || !context_.models.decoderJointNoEncProj) {
        return inputs;
    }
    // Here the width compared is P, dimension 2 of the [1, T, P] projected output.
    if (buffers.encoderProjStep && buffers.encoderProjStep->count() == encoderProj->shape()[2]) {
        fillEncoderProjStep(*buffers.encoderProjStep, *encoderProj, frame);
        inputs.encoderProjStep = buffers.encoderProjStep;
    } else {
        inputs.encoderProjStep = extractEncoderProjStep(*encoderProj, frame);
    }
    return inputs;
}

std::map<std::string, FeatureValue>
NemotronMultilingualGreedyDecoder::tokenFeatures(const NemotronMultilingualDecoderState& state,
                                                 bool reuseTokenBuffers) const {
    const auto& buffers = context_.buffers;
    std::shared_ptr<MultiArray> token;
    if (reuseTokenBuffers && buffers.tokenInput) {
        // Writes the pending token into the single element of the reused [1, 1] buffer.
        buffers.tokenInput->at<std::int32_t>(0) = state.token;
        token = buffers.tokenInput;
    } else {
        token = int32Array({1, 1}, state.token);
    }
    // The token length is always 1. The reused buffer is preset to 1 by the loader and never
    // rewritten, and a fresh array is built holding 1.
    const bool reuseLength = reuseTokenBuffers && buffers.tokenLength;
    return {
        {"token", FeatureValue(token)},
        {"token_length", FeatureValue(reuseLength ? buffers.tokenLength : int32Array({1}, 1))},
        {"h_in", FeatureValue(state.h)},
        {"c_in", FeatureValue(state.c)},
    };
}

// Routes are tried in a fixed order: projection-fed decoder-joint (only when a projected step
// exists), arg-max decoder-joint, merged decoder-joint, then bare decoder plus joint. The first
// route present decides the step, and no route means noPathFailure.
NemotronMultilingualGreedyDecoder::Step NemotronMultilingualGreedyDecoder::runSymbolStep(
    const FrameInputs& inputs, const NemotronMultilingualDecoderState& state, const Flavour& flavour) const {
    const auto& models = context_.models;
    Inputs features = tokenFeatures(state, flavour.reuseTokenBuffers);
    if (models.decoderJointNoEncProj && inputs.encoderProjStep) {
        features.emplace("encoder_proj", FeatureValue(inputs.encoderProjStep));
        return scoresStep(
            *predict(*models.decoderJointNoEncProj, std::move(features), models.decoderJointNoEncProjPredictionOptions),
            flavour.noEncProjFailure);
    }
    // Every remaining route consumes the raw D-wide encoder step under "encoder".
    features.emplace("encoder", FeatureValue(inputs.encoderStep));
    if (models.decoderJointArgmax) {
        const auto outputs =
            predict(*models.decoderJointArgmax, std::move(features), models.decoderJointArgmaxPredictionOptions);
        const auto tokenId = required(*outputs, "token_id", flavour.argmaxFailure);
        // An empty "token_id" output is rejected before value(0) would read past it.
        if (tokenId->count() == 0) {
            throw ASRError::processingFailed(flavour.argmaxFailure);
        }
        return {checkedToken(static_cast<std::int64_t>(tokenId->value(0)), flavour.argmaxFailure),
                required(*outputs, "h_out", flavour.argmaxFailure), required(*outputs, "c_out", flavour.argmaxFailure)};
    }
    if (models.decoderJoint) {
        return scoresStep(*predict(*models.decoderJoint, std::move(features), models.decoderJointPredictionOptions),
                          flavour.mergedFailure);
    }
    if (models.decoder && models.joint) {
        return runBare(std::move(features), flavour);
    }
    throw ASRError::processingFailed(noPathFailure);
}

// Takes the highest logit as the token, and h/c from the same outputs, so the returned state is
// the one that predicted that token.
NemotronMultilingualGreedyDecoder::Step
NemotronMultilingualGreedyDecoder::scoresStep(const platform::ml::FeatureProvider& outputs, const char* failure) const {
    const auto logits = required(outputs, "logits", failure);
    return {checkedToken(static_cast<std::int64_t>(findMaxIndex(*logits)), failure),
            required(outputs, "h_out", failure), required(outputs, "c_out", failure)};
}

// The joint is fed the same encoder step the features already hold.
NemotronMultilingualGreedyDecoder::Step NemotronMultilingualGreedyDecoder::runBare(Inputs features,
                                                                                   const Flavour& flavour) const {
    const auto& models = context_.models;
    // The encoder step is copied out and removed, so the decoder receives only token,
    // token_length, h_in and c_in. runSymbolStep always inserts "encoder" before calling here, so
    // at() finds it.
    const FeatureValue encoderStep = features.at("encoder");
    features.erase("encoder");
    const auto decoded = predict(*models.decoder, std::move(features),
                                 flavour.bareOptions ? models.decoderPredictionOptions : std::nullopt);
    const auto decoderOut = required(*decoded, "decoder_out", flavour.decoderFailure);
    // The new recurrent state comes from the decoder alone; the joint only scores.
    auto h = required(*decoded, "h_out", flavour.decoderFailure);
    auto c = required(*decoded, "c_out", flavour.decoderFailure);
    // The joint sees the frame's encoder step and the first time position of decoder_out, both
    // shaped [1, D, 1].
    const auto joined =
        predict(*models.joint, {{"encoder", encoderStep}, {"decoder", FeatureValue(sliceDecoderOutput(*decoderOut))}},
                flavour.bareOptions ? models.jointPredictionOptions : std::nullopt);
    const auto logits = required(*joined, "logits", flavour.jointFailure);
    return {checkedToken(static_cast<std::int64_t>(findMaxIndex(*logits)), flavour.jointFailure), std::move(h),
            std::move(c)};
}

// A token the vocabulary cannot hold would index past the pieces and the state of later steps.
std::int64_t NemotronMultilingualGreedyDecoder::checkedToken(std::int64_t token, const char* failure) const {
    const auto& config = context_.config;
    // The upper bound allows a blank index that sits at or past the vocabulary. With vocabSize
    // 1024 and blankIdx 1024, ids 0 to 1024 pass. With blankIdx 0, ids 0 to 1023 pass.
    if (token < 0 || token > std::max(config.vocabSize - 1, config.blankIdx)) {
        throw ASRError::processingFailed(failure);
    }
    return token;
}

void NemotronMultilingualGreedyDecoder::emitToken(std::int64_t token, const NemotronMultilingualDecoderState& chosenBy,
                                                  std::size_t frame, NemotronMultilingualDecoderState& state,
                                                  std::vector<std::int64_t>& emitted, const char* failure) const {
    // The state attached to the token comes from `chosenBy`, the state that produced it, not from
    // the working state being updated.
    emit({checkedToken(token, failure), chosenBy.h, chosenBy.c}, frame, state, emitted);
}

void NemotronMultilingualGreedyDecoder::emit(const Step& step, std::size_t frame,
                                             NemotronMultilingualDecoderState& state,
                                             std::vector<std::int64_t>& emitted) const {
    // The same id goes both to the chunk's return list and to the transcript's running id list.
    emitted.push_back(step.token);
    transcript_.tokenIds.push_back(step.token);
    appendTokenTiming(step.token, frame);
    // The working state moves to the emitted token and its h/c, so the next symbol step conditions
    // on it.
    state.token = static_cast<std::int32_t>(step.token);
    state.h = step.h;
    state.c = step.c;
    // Language-tag tokens are emitted and advance the state like any token, but they get no timing
    // entry; that check repeats in appendTokenTiming.
    if (!context_.config.langTagTokenIds.contains(step.token)) {
        return;
    }
    // A tag with no tokenizer piece records no language.
    if (const auto piece = context_.tokenizer.tokenizerPiece(step.token)) {
        transcript_.recordDetectedLanguage(languageCode(*piece));
    }
}

void NemotronMultilingualGreedyDecoder::appendTokenTiming(std::int64_t token, std::size_t frameInChunk) const {
    if (context_.config.langTagTokenIds.contains(token)) {
        return;
    }
    // Timing is absolute: the transcript's frame base plus the frame index within the chunk, times
    // 0.08 s. Each token spans exactly one frame.
    const double start =
        static_cast<double>(transcript_.absoluteFrameBase + static_cast<std::int64_t>(frameInChunk)) * secondsPerFrame;
    transcript_.tokenTimings.push_back({
        .token = context_.tokenizer.rawToken(token).value_or(""),
        .tokenId = static_cast<int>(token),
        .startTime = start,
        .endTime = start + secondsPerFrame,
        .confidence = 1.0F,
    });
}

// Step arrays

void NemotronMultilingualGreedyDecoder::fillEncoderStep(MultiArray& into, const MultiArray& from, std::size_t t) {
    // Reads through the source strides, so any layout of [1, D, T] works; the destination is
    // written densely. With dense strides [D*T, T, 1], channel i of frame t sits at i*T + t.
    const float* source = from.data<float>();
    float* destination = into.data<float>();
    const auto& strides = from.strides();
    for (std::size_t i = 0; i < from.shape()[1]; ++i) {
        destination[i] = source[i * strides[1] + t * strides[2]];
    }
}

std::shared_ptr<MultiArray> NemotronMultilingualGreedyDecoder::extractEncoderStep(const MultiArray& from,
                                                                                  std::size_t t) {
    auto step = std::make_shared<MultiArray>(MultiArray::Shape{1, from.shape()[1], 1}, DataType::float32);
    fillEncoderStep(*step, from, t);
    return step;
}

// For a [1, T, P] array with dense strides [T*P, P, 1], element i of frame t sits at t*P + i.
void NemotronMultilingualGreedyDecoder::fillEncoderProjStep(MultiArray& into, const MultiArray& from, std::size_t t) {
    const float* source = from.data<float>();
    float* destination = into.data<float>();
    const auto& strides = from.strides();
    for (std::size_t i = 0; i < from.shape()[2]; ++i) {
        destination[i] = source[t * strides[1] + i * strides[2]];
    }
}

std::shared_ptr<MultiArray> NemotronMultilingualGreedyDecoder::extractEncoderProjStep(const MultiArray& from,
                                                                                      std::size_t t) {
    auto step = std::make_shared<MultiArray>(MultiArray::Shape{1, 1, from.shape()[2]}, DataType::float32);
    fillEncoderProjStep(*step, from, t);
    return step;
}

std::shared_ptr<MultiArray> NemotronMultilingualGreedyDecoder::sliceDecoderOutput(const MultiArray& output) {
    // Rejects a decoder output that is not rank 3 or has no time position, since position 0 is
    // read next.
    if (output.shape().size() != 3 || output.shape()[2] == 0) {
        throw ASRError::processingFailed(decoderFailure);
    }
    auto slice = std::make_shared<MultiArray>(MultiArray::Shape{1, output.shape()[1], 1}, DataType::float32);
    // The decoder output shares the [1, D, N] layout of the encoder output, so the encoder-frame
    // copy at t = 0 yields its first position.
    fillEncoderStep(*slice, output, 0);
    return slice;
}

std::size_t NemotronMultilingualGreedyDecoder::findMaxIndex(const MultiArray& scores) {
    // Only dense float32 scores are scanned in place. Anything else is first converted to a
    // contiguous float vector, so strides and other types still give a flat element index.
    if (scores.dataType() == DataType::float32 && scores.strides() == platform::ml::denseStrides(scores.shape())) {
        return platform::dsp::maxWithIndex(scores.data<float>(), scores.count()).index;
    }
    const std::vector<float> values = platform::ml::floatElements(scores);
    return platform::dsp::maxWithIndex(values.data(), values.size()).index;
}

} // namespace quorl

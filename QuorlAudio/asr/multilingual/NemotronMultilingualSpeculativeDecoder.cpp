/*
 * Decodes one encoded chunk speculatively. It runs the bare decoder once on the current token,
 * then scores a window of up to K projected frames in one call of the batched joint. A window
 * whose rows all pick the blank is skipped whole. At the first non-blank row, the greedy decoder
 * emits that token and takes over that frame, and scanning resumes at the next frame. The batch
 * input lives in the shared context and is reused across calls while K is unchanged, and counters
 * in the context record how the windows turn out.
 */
#include "QuorlAudio/asr/multilingual/NemotronMultilingualSpeculativeDecoder.hpp"

#include "QuorlAudio/asr/batch/ASRError.hpp"
#include "platform/dsp/Vector.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"
#include "platform/ml/MultiArrayOutput.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace quorl {
namespace {

using platform::ml::DataType;
using platform::ml::FeatureValue;
using platform::ml::int32Array;
using platform::ml::MultiArray;

// The width of a projected encoder frame, and so of a batch row, in every model of the family.
constexpr std::size_t projectedWidth = 640;
constexpr const char* projectionFailure = "Speculative encoder_proj is not [1, frames, 640]";
constexpr const char* decoderFailure = "Speculative decoder failed";
constexpr const char* jointFailure = "Speculative joint_noencproj_batched failed";

// Fetches a named array output, turning its absence into a processing error with the given
// message.
std::shared_ptr<MultiArray> required(const platform::ml::FeatureProvider& outputs, const std::string& name,
                                     const char* failure) {
    auto array = platform::ml::multiArrayOutput(outputs, name);
    if (!array) {
        throw ASRError::processingFailed(failure);
    }
    return array;
}

// Reads one element at an element offset taken from the array's strides. The value is converted
// from float16 when that is the array's type.
float elementAsFloat(const MultiArray& array, std::size_t offset) {
    if (array.dataType() == DataType::float16) {
        return static_cast<float>(array.data<_Float16>()[offset]);
    }
    return array.data<float>()[offset];
}

// The frame count is the last of three dimensions. An encoding of any other rank counts as zero
// frames, so decodeChunk emits nothing for it.
std::size_t frameCount(const MultiArray& encoded) { return encoded.shape().size() == 3 ? encoded.shape()[2] : 0; }

} // namespace

struct NemotronMultilingualSpeculativeDecoder::Window {
    // The first row whose best token is not the blank, with that token; none when all rows are blank.
    std::optional<std::size_t> hitRow;
    // The non-blank token that was found; it is meaningful only when hitRow is set.
    std::int64_t token;
    // The decoder state after consuming the current token. The token was scored against this
    // state, and it is handed to emitToken along with the token.
    NemotronMultilingualDecoderState chosenBy;
};

std::vector<std::int64_t>
NemotronMultilingualSpeculativeDecoder::decodeChunk(const MultiArray& encoded, const MultiArray& encoderProj,
                                                    NemotronMultilingualDecoderState& state) const {
    const std::size_t frames = frameCount(encoded);
    const auto& shape = encoderProj.shape();
    // The projection needs three dimensions, a last dimension of 640, and at least as many rows as
    // there are encoded frames. Extra rows are ignored.
    if (shape.size() != 3 || shape[2] != projectedWidth || shape[1] < frames) {
        throw ASRError::processingFailed(projectionFailure);
    }
    // A K below 1 is treated as 1, so every window covers at least one frame and the loop always
    // advances.
    const auto k = static_cast<std::size_t>(std::max<std::int64_t>(context_.greedy.models.jointNoEncProjBatchedK, 1));
    std::vector<std::int64_t> emitted;
    for (std::size_t t = 0; t < frames;) {
        // The last window may be cut short. For example, with 10 all-blank frames and K = 4,
        // windows start at 0, 4 and 8, and the last one is 2 wide.
        const std::size_t w = std::min(frames - t, k);
        const Window window = scoreWindow(encoderProj, t, w, state);
        ++context_.statistics.specWindowsTotal;
        if (!window.hitRow) {
            ++context_.statistics.specWindowsAllBlank;
            t += w;
            continue;
        }
        ++context_.statistics.specWindowsHitNonBlank;
        // A hit in row 2 of the window starting at frame 4 is frame 6. The loop then restarts at
        // frame 7, so frames after the hit are scored again against the decoder state that the
        // emission produced.
        const std::size_t hit = t + *window.hitRow;
        greedy_.emitToken(window.token, window.chosenBy, hit, state, emitted, jointFailure);
        // The greedy decoder takes over the hit frame itself before the speculative scan resumes
        // after it.
        greedy_.drainFrame(hit, encoded, encoderProj, state, emitted);
        t = hit + 1;
    }
    return emitted;
}

MultiArray& NemotronMultilingualSpeculativeDecoder::batchBuffer(std::size_t k) const {
    auto& buffer = context_.batchBuffer;
    // The buffer is a float32 [1, K, 640] array. It is reallocated only when K changes; otherwise
    // the same buffer is overwritten by fillBatch.
    if (!buffer || buffer->shape()[1] != k) {
        buffer = std::make_shared<MultiArray>(MultiArray::Shape{1, k, projectedWidth}, DataType::float32);
    }
    return *buffer;
}

NemotronMultilingualSpeculativeDecoder::Window
NemotronMultilingualSpeculativeDecoder::scoreWindow(const MultiArray& encoderProj, std::size_t t, std::size_t w,
                                                    const NemotronMultilingualDecoderState& state) const {
    const auto& models = context_.greedy.models;
    const auto& buffers = context_.greedy.buffers;
    // The step buffers' token input is reused when present, and a fresh one-element array is made
    // otherwise. Either way it ends up holding the current token.
    std::shared_ptr<MultiArray> token = buffers.tokenInput;
    if (token) {
        token->at<std::int32_t>(0) = state.token;
    } else {
        token = int32Array({1, 1}, state.token);
    }
    // The bare decoder runs once per window. Its h and c outputs go into the window, but the
    // caller's state is not changed here.
    const auto decoded = models.decoder->predict(
        platform::ml::DictionaryFeatureProvider({
            {"token", FeatureValue(token)},
            {"token_length", FeatureValue(buffers.tokenLength ? buffers.tokenLength : int32Array({1}, 1))},
            {"h_in", FeatureValue(state.h)},
            {"c_in", FeatureValue(state.c)},
        }),
        models.decoderPredictionOptions.value_or(platform::ml::PredictionOptions{}));
    const auto decoderOut = required(*decoded, "decoder_out", decoderFailure);
    Window window{.hitRow = std::nullopt,
                  .token = 0,
                  .chosenBy = {.token = state.token,
                               .h = required(*decoded, "h_out", decoderFailure),
                               .c = required(*decoded, "c_out", decoderFailure)}};
    const auto cut = NemotronMultilingualGreedyDecoder::sliceDecoderOutput(*decoderOut);

    // The batch always has K rows. For a short window, fillBatch zeroes the rows past w.
    const std::size_t k = static_cast<std::size_t>(std::max<std::int64_t>(models.jointNoEncProjBatchedK, 1));
    MultiArray& batch = batchBuffer(k);
    fillBatch(batch, encoderProj, t, w);
    const auto joined = models.jointNoEncProjBatched->predict(
        platform::ml::DictionaryFeatureProvider({
            {"encoder_proj", FeatureValue(context_.batchBuffer)},
            {"decoder", FeatureValue(cut)},
        }),
        models.jointNoEncProjBatchedPredictionOptions.value_or(platform::ml::PredictionOptions{}));
    const auto logits = required(*joined, "logits", jointFailure);
    // bestToken indexes the logits as [0, row, 0, entry]. So they need four dimensions, at least w
    // entries in the second, and a non-empty vocabulary in the fourth.
    if (logits->shape().size() != 4 || logits->shape()[1] < w || logits->shape()[3] == 0) {
        throw ASRError::processingFailed(jointFailure);
    }
    const auto blank = context_.greedy.config.blankIdx;
    // Rows are scanned in frame order, and only the first non-blank one counts. Later rows were
    // scored against a decoder state that emitting this token replaces.
    for (std::size_t row = 0; row < w; ++row) {
        const std::int64_t best = bestToken(*logits, row, blank);
        if (best != blank) {
            window.hitRow = row;
            window.token = best;
            break;
        }
    }
    return window;
}

// Copies frames t to t+w-1 of the projection into rows 0 to w-1, following the projection's
// strides so any layout and either float type works. Rows w to K-1 are set to zeros.
void NemotronMultilingualSpeculativeDecoder::fillBatch(MultiArray& batch, const MultiArray& encoderProj, std::size_t t,
                                                       std::size_t w) {
    float* rows = batch.data<float>();
    const std::size_t k = batch.shape()[1];
    const auto& strides = encoderProj.strides();
    for (std::size_t row = 0; row < k; ++row) {
        float* destination = rows + row * projectedWidth;
        if (row >= w) {
            std::fill_n(destination, projectedWidth, 0.0F);
            continue;
        }
        for (std::size_t channel = 0; channel < projectedWidth; ++channel) {
            destination[channel] = elementAsFloat(encoderProj, strides[1] * (t + row) + strides[2] * channel);
        }
    }
}

// Finds the highest-scoring vocabulary entry for one row, using the logits' strides. A contiguous
// float32 row goes through the platform's maxWithIndex. Otherwise a scan keeps the first strictly
// larger value, starting from the blank index, so a row with no value above the lowest float
// returns the blank.
std::int64_t NemotronMultilingualSpeculativeDecoder::bestToken(const MultiArray& logits, std::size_t row,
                                                               std::int64_t blank) {
    const std::size_t vocabulary = logits.shape()[3];
    const std::size_t start = logits.strides()[1] * row;
    const std::size_t step = logits.strides()[3];
    if (logits.dataType() == DataType::float32 && step == 1) {
        return static_cast<std::int64_t>(platform::dsp::maxWithIndex(logits.data<float>() + start, vocabulary).index);
    }
    float best = std::numeric_limits<float>::lowest();
    std::int64_t bestIndex = blank;
    for (std::size_t entry = 0; entry < vocabulary; ++entry) {
        const float value = elementAsFloat(logits, start + step * entry);
        if (value > best) {
            best = value;
            bestIndex = static_cast<std::int64_t>(entry);
        }
    }
    return bestIndex;
}

} // namespace quorl

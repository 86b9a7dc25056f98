/*
 * Transcribes one utterance per call with SenseVoice. The waveform is scaled and run through the
 * preprocessor into feature frames. Those frames are copied into a zero-padded bucket for the
 * encoder, together with the real frame count and the manager's language and text-normalisation
 * ids. The encoder's CTC logits are read greedily up to the valid frame count and collapsed. The
 * ids are then turned into text through the vocabulary, and the <|…|> markers are stripped. The
 * mutex is held across the whole transcription, so concurrent calls on one manager run one after
 * another.
 */
#include "QuorlAudio/asr/other/SenseVoiceManager.hpp"

#include "QuorlAudio/asr/biasing/CtcDecoding.hpp"
#include "QuorlAudio/asr/other/ModelArrays.hpp"
#include "QuorlAudio/asr/other/SenseVoiceConfig.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "QuorlAudio/foundation/AudioConverter.hpp"

#include "platform/core/Concatenated.hpp"
#include "platform/ml/BestScoreIndex.hpp"
#include "platform/ml/FeatureValue.hpp"
#include "platform/ml/MultiArrayFromValues.hpp"
#include "platform/text/Regex.hpp"
#include "platform/text/WhiteSpace.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace quorl {
namespace {

using platform::core::concatenated;
using platform::ml::FeatureValue;
using platform::ml::int32Scalar;
using platform::ml::MultiArray;
using Config = SenseVoiceConfig;

// Held as size_t so products with frame and bucket counts stay unsigned sizes without casts at
// each use.
constexpr auto featureDim = static_cast<std::size_t>(Config::featureDim);

// An array with fewer axes yields 0 instead of an out-of-range read, so a lower-rank output counts
// as zero frames.
std::size_t dimension(const MultiArray& array, std::size_t axis) {
    return array.shape().size() > axis ? array.shape()[axis] : 0;
}

// The model's markers (language, emotion, event and normalisation tags) are written "<|…|>" and are no words.
std::string withoutMarkers(const std::string& text) {
    // Static, so the pattern is compiled once. Because `[^|]*` cannot cross a bar, each match ends
    // at the first "|>", and "<|zh|><|NEUTRAL|>" gives two matches rather than one.
    static const platform::text::Regex marker(R"(<\|[^|]*\|>)");
    std::string kept;
    std::size_t copied = 0;
    // `copied` marks the end of the last match. For "<|en|>hi <|x|>there" the loop appends "" and
    // then "hi ", and the tail adds "there".
    for (const auto& match : marker.matches(text)) {
        const auto range = match.range();
        kept.append(text, copied, range.start - copied);
        copied = range.end;
    }
    // The tail after the last marker, or the whole text when no marker matched.
    kept.append(text, copied);
    // Trimming removes blanks left where a leading or trailing marker stood; spacing inside the
    // text is kept as it is.
    return std::string(platform::text::trimmingBlanks(std::string_view(kept)));
}

// Best ids collapsed the CTC way: blanks dropped, and a repeat dropped only when the frame before held the same
// id (so an id repeated across a blank counts twice).
std::vector<int> collapsed(const MultiArray& logits, std::size_t frames) {
    std::vector<int> ids;
    std::optional<int> previous;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // The best-scoring index of this frame's row.
        const auto best = static_cast<int>(platform::ml::bestScoreIndex(logits, frame));
        // `previous` is updated even on blank frames and is empty on the first frame, so the first
        // non-blank id is always kept. With blank b, frames [a, a, b, a] give [a, a].
        if (best != Config::blankId && best != previous) {
            ids.push_back(best);
        }
        previous = best;
    }
    return ids;
}

} // namespace

SenseVoiceManager::SenseVoiceManager(SenseVoiceModels models, std::int32_t language, std::int32_t textNorm)
    : models_(std::move(models)), language_(language), textNorm_(textNorm) {}

// A function-local static, built on first use and shared by every manager.
const AppLogger& SenseVoiceManager::logger() {
    static const AppLogger instance("SenseVoiceManager");
    return instance;
}

// Downloads without force, so a folder already holding the compiled bundles is reused as it is.
std::shared_ptr<SenseVoiceManager> SenseVoiceManager::load(SenseVoiceEncoderPrecision precision,
                                                           const ProgressHandler& progressHandler,
                                                           const ModelHub& hub) {
    const auto folder = SenseVoiceModels::download({.precision = precision}, progressHandler, hub);
    return std::make_shared<SenseVoiceManager>(SenseVoiceModels::load(folder, precision), Config::defaultLanguage,
                                               Config::defaultTextNorm);
}

std::string SenseVoiceManager::transcribe(const std::filesystem::path& audioURL) {
    // Resamples the file to Config::sampleRate; the span overload then takes the lock.
    const AudioConverter converter(static_cast<double>(Config::sampleRate));
    return transcribe(converter.resampleAudioFile(audioURL));
}

std::string SenseVoiceManager::transcribe(std::span<const float> audio) {
    // Held across preprocessing, encoding and decoding, so one manager runs its models for one
    // caller at a time.
    std::lock_guard lock(mutex_);
    const auto features = runPreprocessor(audio);
    const auto [logits, validFrames] = runEncoder(*features);
    return decode(*logits, validFrames);
}

SenseVoiceManager::Array SenseVoiceManager::runPreprocessor(std::span<const float> audio) const {
    // The waveform has shape [1, samples], and each sample is multiplied by Config::waveformScale
    // before the preprocessor sees it.
    auto waveform = float32Zeros({1, audio.size()});
    std::ranges::transform(audio, waveform->data<float>(), [](float sample) { return sample * Config::waveformScale; });
    return predictOutput(*models_.preprocessor, {{"waveform", FeatureValue(waveform)}}, "features",
                         "SenseVoice preprocessor");
}

std::pair<SenseVoiceManager::Array, std::size_t> SenseVoiceManager::runEncoder(const MultiArray& features) const {
    // Axis 1 of the preprocessor output is taken as the frame count.
    auto frames = static_cast<int>(dimension(features, 1));
    // Longer input is cut, not split: 2000 frames with a maxFrames of 1800 encode only the first
    // 1800.
    if (frames > Config::maxFrames) {
        logger().warning(concatenated({"Audio exceeds max length; truncating ", std::to_string(frames), " \u2192 ",
                                       std::to_string(Config::maxFrames), " frames"}));
        frames = Config::maxFrames;
    }
    // The bucket is zero-filled, so frames past `frames` stay zero; speech_lengths tells the
    // encoder the real count.
    const auto bucket = static_cast<std::size_t>(Config::pickBucket(frames));
    auto speech = float32Zeros({1, bucket, featureDim});
    // Copies frames × featureDim values, which are the leading frame rows in row-major order.
    copyLeading(features, static_cast<std::size_t>(frames) * featureDim, floats(*speech));
    auto logits = predictOutput(*models_.encoder,
                                {{"speech", FeatureValue(speech)},
                                 {"speech_lengths", FeatureValue(int32Scalar(frames))},
                                 {"language", FeatureValue(int32Scalar(language_))},
                                 {"textnorm", FeatureValue(int32Scalar(textNorm_))}},
                                "ctc_logits", "SenseVoice encoder");
    // The logits carry numQueryTokens more valid rows than there were input frames, so 100 input
    // frames give 100 + numQueryTokens.
    return {std::move(logits), static_cast<std::size_t>(frames + Config::numQueryTokens)};
}

std::string SenseVoiceManager::decode(const MultiArray& logits, std::size_t validFrames) const {
    // Logits with fewer than three axes yield empty text rather than an error.
    if (logits.shape().size() < 3) {
        return "";
    }
    // The minimum keeps decoding within the rows the encoder actually returned, even when the
    // valid count is larger.
    const auto ids = collapsed(logits, std::min(dimension(logits, 1), validFrames));
    return withoutMarkers(decodeCtcTokenIds(ids, models_.vocabulary));
}

} // namespace quorl

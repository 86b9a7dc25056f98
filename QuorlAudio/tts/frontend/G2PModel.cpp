/*
 * Turns one English word into phoneme tokens with two models run on the CPU. loadIfNeeded reads
 * the vocabulary JSON and both bundles from the environment's model folder. encode maps the word's
 * input ids to encoder hidden states, and decode runs the decoder greedily, feeding it the whole
 * prefix each step with fresh position ids and a causal mask. The vocabulary then turns the
 * decoded ids into phonemes. ensureModelsAvailable and phonemize hold mutex_ for their whole run,
 * so loading and prediction never overlap.
 */
#include "QuorlAudio/tts/frontend/G2PModel.hpp"

#include "QuorlAudio/tts/frontend/G2PEncoderDecoder.hpp"
#include "platform/ml/DictionaryFeatureProvider.hpp"
#include "platform/sys/PathPresence.hpp"
#include "platform/sys/WholeFile.hpp"

#include <utility>

namespace quorl {
namespace {

using platform::ml::DataType;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;

constexpr const char* vocabularyFile = "g2p_vocab.json";
// Written into every mask cell where a position would see a later one.
constexpr float maskedScore = -10000.0f;

// Position i of the decoder's sequence is numbered i + 2, as the model was trained.
std::shared_ptr<MultiArray> positionIds(std::size_t length) {
    // For a prefix of length 3 this gives {2, 3, 4}.
    std::vector<std::int32_t> positions(length);
    for (std::size_t index = 0; index < length; ++index) {
        positions[index] = static_cast<std::int32_t>(index + 2);
    }
    return G2PEncoderDecoder::int32Sequence(positions);
}

// Each position sees itself and those before it.
std::shared_ptr<MultiArray> causalMask(std::size_t length) {
    auto mask = std::make_shared<MultiArray>(MultiArray::Shape{1, length, length}, DataType::float32);
    // For length 3, row 0 is masked at columns 1 and 2, row 1 at column 2, and row 2 nowhere; the
    // diagonal and the cells below it are never written.
    for (std::size_t row = 0; row < length; ++row) {
        for (std::size_t column = row + 1; column < length; ++column) {
            mask->at<float>({0, row, column}) = maskedScore;
        }
    }
    return mask;
}

} // namespace

G2PModel& G2PModel::shared() {
    static G2PModel model;
    return model;
}

// The aliasing constructor with an empty owner points at the static without a control block, so
// dropping the last holder never deletes it.
std::shared_ptr<G2PModel> G2PModel::sharedPointer() { return {std::shared_ptr<G2PModel>{}, &shared()}; }

G2PModel::G2PModel(G2PModelEnvironment environment)
    : environment_(std::move(environment)), logger_("rev.ararerezod.evi", "G2PModel") {}

void G2PModel::ensureModelsAvailable() {
    std::lock_guard lock(mutex_);
    loadIfNeeded();
}

std::optional<std::vector<std::string>> G2PModel::phonemize(const std::string& word) {
    std::lock_guard lock(mutex_);
    // A false answer means the load failed and was excused, so none is returned instead of
    // throwing.
    if (!environment_.loadUnlessExcused([this] { loadIfNeeded(); }, logger_,
                                        "G2P unavailable in CI, returning nil for word: " + word)) {
        return std::nullopt;
    }
    auto tokens = vocabulary_->phonemes(decode(encode(word)));
    if (tokens.empty()) {
        return std::nullopt;
    }
    return tokens;
}

void G2PModel::loadIfNeeded() {
    // Only a complete set counts as loaded; if an earlier attempt threw midway, the next call
    // reads the vocabulary and both bundles again.
    if (vocabulary_ && encoder_ && decoder_) {
        return;
    }
    const auto folder = environment_.modelFolder();
    const auto file = folder / vocabularyFile;
    if (!platform::sys::isPresent(file)) {
        throw G2PModelError::vocabLoadFailed(std::string(vocabularyFile) + " not found at " + file.string());
    }
    vocabulary_ = G2PVocabulary::parse(platform::sys::wholeFile(file));
    logger_.info("Loaded G2P vocab (" + std::to_string(vocabulary_->graphemeToId.size()) + " graphemes, " +
                 std::to_string(vocabulary_->idToPhoneme.size()) + " phonemes)");
    const auto encoderBundle = folder / "G2PEncoder.mlmodelc";
    const auto decoderBundle = folder / "G2PDecoder.mlmodelc";
    // Both bundles are checked before either is loaded, and the first absent one is named in the
    // error.
    if (const auto missing = G2PEncoderDecoder::firstMissing({encoderBundle, decoderBundle})) {
        throw G2PModelError::modelLoadFailed(missing->filename().string() + " not found at " + missing->string());
    }
    encoder_ = G2PEncoderDecoder::loadOnCpu(encoderBundle);
    decoder_ = G2PEncoderDecoder::loadOnCpu(decoderBundle);
    logger_.info("Loaded G2P CoreML models");
}

std::shared_ptr<MultiArray> G2PModel::encode(const std::string& word) const {
    const platform::ml::DictionaryFeatureProvider inputs(
        {{"input_ids", FeatureValue(G2PEncoderDecoder::int32Sequence(vocabulary_->inputIds(word)))}});
    auto hiddenStates = G2PEncoderDecoder::predictedArray(*encoder_, inputs, "encoder_hidden_states");
    if (!hiddenStates) {
        throw G2PModelError::encoderPredictionFailed();
    }
    return hiddenStates;
}

std::vector<std::int32_t> G2PModel::decode(const std::shared_ptr<MultiArray>& hiddenStates) const {
    const G2PEncoderDecoder::GreedyDecoding decoding{
        .startId = vocabulary_->bosTokenId, .eosId = vocabulary_->eosTokenId, .maxSteps = maxDecodeSteps};
    return decoding.decode([&](std::span<const std::int32_t> sequence) {
        const platform::ml::DictionaryFeatureProvider inputs({
            {"decoder_input_ids", FeatureValue(G2PEncoderDecoder::int32Sequence(sequence))},
            {"encoder_hidden_states", FeatureValue(hiddenStates)},
            {"position_ids", FeatureValue(positionIds(sequence.size()))},
            {"causal_mask", FeatureValue(causalMask(sequence.size()))},
        });
        auto logits = G2PEncoderDecoder::predictedArray(*decoder_, inputs, "logits");
        // The logits must hold scores for every position of the prefix; no output, or any other
        // shape, aborts the word.
        if (!logits || !G2PEncoderDecoder::holdsScoresFor(*logits, sequence.size())) {
            throw G2PModelError::decoderPredictionFailed();
        }
        return logits;
    });
}

} // namespace quorl

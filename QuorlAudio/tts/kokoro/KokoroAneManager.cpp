/*
 * Turns text or a ready phoneme string into Kokoro audio. Text first goes through a front end
 * chosen by variant: for English, the normaliser, the lexicons and a G2P model for other words;
 * for Mandarin, the store's pipeline. PhonemeChunker then splits the phonemes, and each chunk is
 * encoded with the store's vocabulary, paired with a style slice from the voice pack and run
 * through the synthesiser chain. The parts are joined and, if wanted, wrapped as WAV. The store is
 * shared with the synthesiser and guards its own data, while this class's mutex guards only the
 * default voice, the English custom lexicon and the cached English phonemiser, which is built
 * lazily and dropped when the custom lexicon changes or on cleanup.
 */
#include "QuorlAudio/tts/kokoro/KokoroAneManager.hpp"

#include "QuorlAudio/foundation/AudioWAV.hpp"
#include "QuorlAudio/tts/frontend/EnglishTextNormalizer.hpp"
#include "QuorlAudio/tts/frontend/KokoroAneError.hpp"
#include "QuorlAudio/tts/frontend/KokoroAneResourceDownloader.hpp"
#include "QuorlAudio/tts/frontend/MandarinG2P.hpp"
#include "QuorlAudio/tts/frontend/PhonemeChunker.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Error.hpp"
#include "platform/text/CharacterCategory.hpp"
#include "platform/text/CharacterProperties.hpp"
#include "platform/text/GraphemeClusters.hpp"
#include "platform/text/Utf8.hpp"

#include <exception>
#include <unordered_set>
#include <utility>

namespace quorl {
namespace {

namespace downloader = KokoroAneResourceDownloader;
using KokoroAneConstants::maxPhonemeLength;

// Takes the caller's store by moving it out of the options, which is why the options are passed by
// non-const reference; otherwise builds a new store from the directory, compute units and variant.
std::shared_ptr<KokoroAneModelStore> storeFor(KokoroAneManager::Options& options) {
    if (options.modelStore) {
        return std::move(options.modelStore);
    }
    return std::make_shared<KokoroAneModelStore>(options.directory, options.computeUnits, options.variant);
}

// Vocabulary characters that are neither letters, nor numbers, nor white space.
std::set<std::string, std::less<>> punctuationOf(const KokoroAneVocab& vocab) {
    std::set<std::string, std::less<>> punctuation;
    for (const auto& [character, id] : vocab.map) {
        // Each vocabulary key is classed by its first Unicode scalar only, so a key of several
        // scalars counts as punctuation when that first scalar is neither a letter, a number nor
        // white space.
        const char32_t scalar = platform::text::firstScalar(character);
        if (!platform::text::isLetter(scalar) && !platform::text::hasNumericType(scalar) &&
            !platform::text::isWhiteSpace(scalar)) {
            punctuation.insert(character);
        }
    }
    return punctuation;
}

// Every vocabulary key, handed to the lexicon cache together with the lexicon folder.
std::unordered_set<std::string> tokensOf(const KokoroAneVocab& vocab) {
    std::unordered_set<std::string> tokens;
    for (const auto& [character, id] : vocab.map) {
        tokens.insert(character);
    }
    return tokens;
}

// The downloader names the lexicon file itself; the cache takes the folder that holds it.
std::filesystem::path lexiconFolder(const std::filesystem::path& located) {
    // For example, a located path ending in LexiconAssetCache::fileName yields its parent folder,
    // and any other path is returned unchanged.
    return located.filename() == LexiconAssetCache::fileName ? located.parent_path() : located;
}

} // namespace

// Initialisers run in the header's member order: store_ is set before synthesizer_, which receives
// it, and storeFor has already emptied options.modelStore by then. With no defaultVoice option,
// the variant's default voice name is used.
KokoroAneManager::KokoroAneManager(Options options)
    : variant_(options.variant), store_(storeFor(options)), synthesizer_(store_),
      g2pModel_(options.g2pModel ? std::move(options.g2pModel) : G2PModel::sharedPointer()),
      defaultVoice_(options.defaultVoice.value_or(std::string(quorl::defaultVoice(options.variant)))) {}

// The store loads first because voicePack throws until the store knows its repository folder. Only
// the English variant fetches G2P assets and the lexicon; the located lexicon path is dropped here
// and looked up again when the phonemiser is first built. Preloaded packs go into the store's
// cache, and their pointers are discarded.
void KokoroAneManager::initialize(const std::set<std::string>& preloadVoices) {
    store_->loadIfNeeded();
    if (variant_ == KokoroAneVariant::english) {
        downloader::ensureG2PAssets(std::nullopt);
        g2pModel_->ensureModelsAvailable();
        downloader::ensureEnglishLexicon(std::nullopt);
    }
    for (const auto& voice : preloadVoices) {
        store_->voicePack(voice);
    }
}

bool KokoroAneManager::isAvailable() const { return store_->isLoaded(); }

std::string KokoroAneManager::defaultVoice() const {
    const std::lock_guard lock(mutex_);
    return defaultVoice_;
}

void KokoroAneManager::setDefaultVoice(std::string voice) {
    const std::lock_guard lock(mutex_);
    defaultVoice_ = std::move(voice);
}

void KokoroAneManager::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    store_->setMandarinCustomLexicon(std::move(lexicon));
}

KokoroAneManager::EnglishLexicon KokoroAneManager::englishCustomLexicon() const {
    const std::lock_guard lock(mutex_);
    return englishCustomLexicon_;
}

void KokoroAneManager::setEnglishCustomLexicon(EnglishLexicon lexicon) {
    const std::lock_guard lock(mutex_);
    englishCustomLexicon_ = std::move(lexicon);
    // Dropping the cached phonemiser makes the next English call rebuild it, because a built
    // phonemiser holds its own copy of the custom lexicon.
    englishPhonemizer_.reset();
}

void KokoroAneManager::cleanup() {
    // The store is cleared before this mutex is taken, so the two locks are not held together
    // here; englishLexiconCache_ is not touched.
    store_->cleanup();
    const std::lock_guard lock(mutex_);
    englishPhonemizer_.reset();
}

KokoroAneManager::Bytes KokoroAneManager::synthesize(const std::string& text, const std::optional<std::string>& voice,
                                                     float speed) {
    return wavData(synthesizeDetailed(text, voice, speed));
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeDetailed(const std::string& text,
                                                              const std::optional<std::string>& voice, float speed) {
    // phonemes throws for the Japanese variant, so text synthesis covers English and Mandarin;
    // Japanese goes through synthesizeFromPhonemes.
    const auto phonemeString = phonemes(text);
    const auto chunks = PhonemeChunker::chunk(phonemeString, maxPhonemeLength);
    // With more than one chunk, each is synthesised separately and the audio is joined in order.
    if (chunks.size() > 1) {
        return synthesizeChunks(chunks, voice, speed);
    }
    // A string made long only by surrounding white space is spoken as its one trimmed chunk.
    const bool fitsOneRun = platform::text::characterCount(phonemeString) <= maxPhonemeLength;
    // With one chunk and a character count within maxPhonemeLength, the string is spoken as given.
    // With one chunk and a count over the limit, that chunk is spoken. With no chunks, the string
    // itself is passed on.
    return runChain(fitsOneRun || chunks.empty() ? phonemeString : chunks.front(), voice, speed);
}

std::string KokoroAneManager::phonemes(const std::string& text) {
    switch (variant_) {
    case KokoroAneVariant::english: return phonemize(text);
    case KokoroAneVariant::mandarin:
        store_->loadIfNeeded();
        // Text without Hanzi is passed through unchanged as an already-phonemised string. The
        // store is loaded first because the pipeline needs its repository folder.
        return MandarinG2P::looksLikeHanzi(text) ? store_->mandarinG2PPipeline().phonemize(text) : text;
    case KokoroAneVariant::japanese: break;
    }
    throw KokoroAneError::inputProcessingFailed("Japanese variant has no text G2P frontend; call "
                                                "synthesizeFromPhonemes(_:voice:speed:) with pre-computed IPA.");
}

KokoroAneManager::Bytes KokoroAneManager::synthesizeFromPhonemes(const std::string& phonemes,
                                                                 const std::optional<std::string>& voice, float speed) {
    return wavData(runChain(phonemes, voice, speed));
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeFromPhonemesDetailed(const std::string& phonemes,
                                                                          const std::optional<std::string>& voice,
                                                                          float speed) {
    return runChain(phonemes, voice, speed);
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeChunks(const std::vector<std::string>& chunks,
                                                            const std::optional<std::string>& voice, float speed) {
    // Samples are appended with no gap, and counts and timings are summed. For example, chunks of
    // 10 and 14 encoder tokens give encoderTokens 24; sampleRate ends as the last chunk's.
    KokoroAneSynthesisResult joined;
    for (const auto& chunk : chunks) {
        auto part = runChain(chunk, voice, speed);
        joined.samples.insert(joined.samples.end(), part.samples.begin(), part.samples.end());
        joined.encoderTokens += part.encoderTokens;
        joined.acousticFrames += part.acousticFrames;
        joined.timings += part.timings;
        joined.sampleRate = part.sampleRate;
    }
    return joined;
}

KokoroAneSynthesisResult KokoroAneManager::runChain(const std::string& phonemes,
                                                    const std::optional<std::string>& voice, float speed) {
    // Does nothing once the models are loaded; otherwise it also loads the vocabulary and the
    // default voice pack before they are read below.
    store_->loadIfNeeded();
    const auto vocab = store_->vocabulary();
    // An absent voice falls back to the current default, read under the manager's mutex; the store
    // caches each pack after its first load.
    const auto pack = store_->voicePack(voice.value_or(defaultVoice()));
    auto ids = vocab.encode(phonemes);
    // The style slice is chosen by the phoneme string's character count, not by the number of
    // encoded ids: for example, a 40-character string asks the pack for slice 40.
    auto style = pack->slice(static_cast<long long>(platform::text::characterCount(phonemes)));
    return synthesizer_.synthesize({.inputIds = std::move(ids),
                                    .styleS = std::move(style.styleS),
                                    .styleTimbre = std::move(style.styleTimbre),
                                    .speed = speed});
}

std::string KokoroAneManager::phonemize(const std::string& text) {
    const auto normalized = EnglishTextNormalizer::normalize(text);
    const auto phonemizer = ensureEnglishPhonemizer();
    // Words that no lexicon covers are passed to the G2P model through this callback.
    return phonemizer.phonemize(normalized, [this](const std::string& word) { return g2pModel_->phonemize(word); });
}

KokoroAneEnglishPhonemizer KokoroAneManager::ensureEnglishPhonemizer() {
    {
        const std::lock_guard lock(mutex_);
        if (englishPhonemizer_) {
            return *englishPhonemizer_;
        }
    }
    std::set<std::string, std::less<>> allowedPunctuation;
    // Cancellation is rethrown as is. Any other failure while loading the store, vocabulary or
    // lexicon yields a degraded phonemiser with whatever punctuation was gathered, which is empty
    // if the vocabulary was never read.
    try {
        store_->loadIfNeeded();
        const auto vocab = store_->vocabulary();
        allowedPunctuation = punctuationOf(vocab);
        const auto located = downloader::ensureEnglishLexicon(std::nullopt);
        // With no lexicon located, it falls back without logging.
        if (!located) {
            return degradedPhonemizer(std::move(allowedPunctuation));
        }
        englishLexiconCache_.ensureLoaded(lexiconFolder(*located), tokensOf(vocab));
    } catch (const platform::core::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        logger_.warning("English lexicon unavailable (" + platform::core::describe(std::current_exception()) +
                        "); using BART G2P only");
        return degradedPhonemizer(std::move(allowedPunctuation));
    }
    // The lexicons are read before the lock is taken; the phonemiser gets copies of the word maps
    // plus the custom lexicon current at this moment.
    auto lexicons = englishLexiconCache_.lexicons();
    const std::lock_guard lock(mutex_);
    englishPhonemizer_ = KokoroAneEnglishPhonemizer{
        .wordToPhonemes = {lexicons.word.begin(), lexicons.word.end()},
        .caseSensitiveWordToPhonemes = {lexicons.caseSensitive.begin(), lexicons.caseSensitive.end()},
        .customLexicon = englishCustomLexicon_,
        .allowedPunctuation = std::move(allowedPunctuation),
    };
    return *englishPhonemizer_;
}

KokoroAneEnglishPhonemizer
KokoroAneManager::degradedPhonemizer(std::set<std::string, std::less<>> allowedPunctuation) const {
    KokoroAneEnglishPhonemizer phonemizer;
    // englishCustomLexicon() locks mutex_ itself, so this is called only without the lock held, as
    // both call sites do. Only the custom lexicon and punctuation are set, and the result is not
    // cached, so each later English call tries the lexicon again.
    phonemizer.customLexicon = englishCustomLexicon();
    phonemizer.allowedPunctuation = std::move(allowedPunctuation);
    return phonemizer;
}

KokoroAneManager::Bytes KokoroAneManager::wavData(const KokoroAneSynthesisResult& result) const {
    try {
        // The third argument is false only for the Japanese variant. Any conversion error is
        // rethrown as audioConversionFailed with its description.
        return AudioWAV::data(result.samples, result.sampleRate, variant_ != KokoroAneVariant::japanese);
    } catch (const std::exception&) {
        throw KokoroAneError::audioConversionFailed(platform::core::describe(std::current_exception()));
    }
}

} // namespace quorl

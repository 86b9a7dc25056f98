/*
 * Loads and keeps the files the Kokoro chain needs, fetching missing ones through the downloader
 * and the model hub. loadIfNeeded is the entry point: it resolves the repository folder, loads
 * every stage model and the vocabulary, records the folder and then loads the default voice pack.
 * Voice packs and the Mandarin pipeline are built on demand from that folder, so they throw before
 * the first load. One mutex serialises every public call, including the downloads and model loads
 * done under it; the private helpers run under that lock and never take it themselves. cleanup
 * empties every cache except the Mandarin custom lexicon.
 */
#include "QuorlAudio/tts/kokoro/KokoroAneModelStore.hpp"

#include "QuorlAudio/foundation/DecimalText.hpp"
#include "QuorlAudio/tts/frontend/KokoroAneConstants.hpp"
#include "QuorlAudio/tts/frontend/KokoroAneError.hpp"
#include "QuorlAudio/tts/frontend/KokoroAneResourceDownloader.hpp"
#include "QuorlAudio/tts/frontend/MandarinBertTokenizer.hpp"
#include "QuorlAudio/tts/frontend/MandarinJiebaHmmTables.hpp"
#include "QuorlAudio/tts/frontend/MandarinPinyinDict.hpp"
#include "QuorlAudio/tts/frontend/MandarinPolyphoneCatalog.hpp"
#include "platform/core/Concatenated.hpp"
#include "platform/core/Error.hpp"
#include "platform/core/SecondsSince.hpp"
#include "platform/sys/PathPresence.hpp"
#include "platform/sys/WholeFile.hpp"

#include <chrono>
#include <exception>
#include <utility>

namespace quorl {
namespace {

namespace fs = std::filesystem;
namespace downloader = KokoroAneResourceDownloader;
using platform::core::concatenated;
using Clock = std::chrono::steady_clock;

// The maximum length handed to the g2pW polyphone model.
constexpr int polyphoneMaxLength = 512;

std::string currentErrorText() { return platform::core::describe(std::current_exception()); }

} // namespace

// hub_ binds a reference to the caller's hub or to ModelHub::shared(); the store never owns it.
KokoroAneModelStore::KokoroAneModelStore(Options options)
    : directory_(std::move(options.directory)), computeUnits_(options.computeUnits), variant_(options.variant),
      hub_(options.hub ? *options.hub : ModelHub::shared()) {}

void KokoroAneModelStore::loadIfNeeded() {
    const std::lock_guard lock(mutex_);
    // An empty model map means not loaded. A successful load fills every stage, so this one check
    // decides the early return.
    if (!models_.empty()) {
        return;
    }
    // Everything is built into locals first, so a throw from the download, model or vocabulary
    // load leaves models_ empty, and the next call starts again.
    const auto repository = downloader::ensureModels(variant_, directory_, {}, hub_);
    auto models = loadModels(repository);
    auto vocab = KokoroAneVocab::load(repository / "vocab.json");
    logger_.info("Loaded vocab (" + std::to_string(vocab.map.size()) + " entries)");
    models_ = std::move(models);
    vocab_ = std::move(vocab);
    repoDirectory_ = repository;
    // Committed before the voice pack so voicePackLocked finds repoDirectory_. The Locked variant
    // is used because mutex_ is already held and std::mutex is not recursive. If the pack fails,
    // the store stays loaded, and later calls return early without retrying it.
    voicePackLocked(std::string(defaultVoice(variant_)));
}

std::map<KokoroAneStage, KokoroAneModelStore::ModelPointer>
KokoroAneModelStore::loadModels(const fs::path& repository) const {
    logger_.info("Loading 7 KokoroAne CoreML models from " + repository.string() + "...");
    const auto start = Clock::now();
    std::map<KokoroAneStage, ModelPointer> models;
    // Stages load in enum order; the first missing bundle throws and discards the models already
    // loaded.
    for (const auto stage : platform::core::allCases<KokoroAneStage>()) {
        const std::string name(bundleName(stage));
        const auto url = repository / name;
        if (!platform::sys::isPresent(url)) {
            throw KokoroAneError::modelNotLoaded(name);
        }
        const auto stageStart = Clock::now();
        platform::ml::ModelConfiguration configuration;
        configuration.computeUnits = computeUnits_.forStage(stage);
        // Each stage gets its own compute units from computeUnits_, and every stage allows
        // low-precision accumulation on the GPU.
        configuration.allowLowPrecisionAccumulationOnGPU = true;
        models[stage] = platform::ml::Model::load(url, configuration);
        // Each stage's time is logged in whole milliseconds, and the total in seconds with two
        // decimals.
        logger_.info("  loaded " + name + " in " +
                     fixedDecimalText(platform::core::secondsSince(stageStart) * 1000.0, 0) + " ms");
    }
    logger_.info("All 7 KokoroAne models loaded in " + fixedDecimalText(platform::core::secondsSince(start), 2) + "s");
    return models;
}

KokoroAneModelStore::ModelPointer KokoroAneModelStore::model(KokoroAneStage stage) const {
    const std::lock_guard lock(mutex_);
    const auto found = models_.find(stage);
    if (found == models_.end()) {
        throw KokoroAneError::modelNotLoaded(std::string(bundleName(stage)));
    }
    // A shared-pointer copy, so a model in use stays alive after cleanup clears the map.
    return found->second;
}

KokoroAneVocab KokoroAneModelStore::vocabulary() const {
    // vocab copies the vocabulary under the lock; that copy is moved out, so callers hold nothing
    // owned by the store.
    auto loaded = vocab();
    if (!loaded) {
        throw KokoroAneError::modelNotLoaded("vocab.json");
    }
    return std::move(*loaded);
}

std::optional<KokoroAneVocab> KokoroAneModelStore::vocab() const {
    const std::lock_guard lock(mutex_);
    return vocab_;
}

bool KokoroAneModelStore::isLoaded() const {
    const std::lock_guard lock(mutex_);
    // True only with a model for every stage and a vocabulary; cleanup makes it false again.
    return models_.size() == platform::core::allCases<KokoroAneStage>().size() && vocab_.has_value();
}

KokoroAneModelStore::VoicePackPointer KokoroAneModelStore::voicePack(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return voicePackLocked(name);
}

KokoroAneModelStore::VoicePackPointer KokoroAneModelStore::voicePackLocked(const std::string& name) {
    // A cached pack is returned without touching disk. A failed load is not cached, so the next
    // request for that name tries again.
    if (const auto cached = voicePacks_.find(name); cached != voicePacks_.end()) {
        return cached->second;
    }
    // Until loadIfNeeded has committed, there is no repository folder to fetch into.
    if (!repoDirectory_) {
        throw KokoroAneError::modelNotLoaded("voice pack (repo not initialized)");
    }
    const auto file = downloader::ensureVoicePack(name, *repoDirectory_, variant_, hub_);
    auto pack = std::make_shared<const KokoroAneVoicePack>(KokoroAneVoicePack::load(file));
    voicePacks_[name] = pack;
    logger_.info("Loaded voice pack '" + name + "'");
    return pack;
}

MandarinG2P KokoroAneModelStore::mandarinG2PPipeline() {
    const std::lock_guard lock(mutex_);
    // Built once and copied out on each call; a build that throws leaves nothing cached, so the
    // next call rebuilds.
    if (mandarinG2P_) {
        return *mandarinG2P_;
    }
    if (variant_ != KokoroAneVariant::mandarin) {
        throw KokoroAneError::inputProcessingFailed("Mandarin G2P requested on a non-mandarin store");
    }
    if (!repoDirectory_) {
        throw KokoroAneError::modelNotLoaded("Mandarin G2P (repo not initialized)");
    }
    mandarinG2P_ = buildMandarinG2P(*repoDirectory_);
    return *mandarinG2P_;
}

MandarinG2P KokoroAneModelStore::buildMandarinG2P(const fs::path& repository) const {
    // The pinyin single and phrase files are required: their read or parse errors pass through,
    // and no pipeline is kept.
    const auto folder = downloader::ensureMandarinG2P(repository, {}, hub_);
    auto singles =
        MandarinPinyinDict::parseSingles(platform::sys::wholeFile(folder / KokoroAneConstants::g2pPinyinSingleFile));
    auto phrases =
        MandarinPinyinDict::parsePhrases(platform::sys::wholeFile(folder / KokoroAneConstants::g2pPinyinPhrasesFile));
    auto dict = std::make_shared<const MandarinPinyinDict>(std::move(phrases), std::move(singles));
    // The segmentation tables and the polyphone model are optional; either may come back null, and
    // the log line records which were found.
    auto jiebaHmm = loadJiebaHmm(repository);
    auto g2pw = loadG2pwIfAvailable(repository);
    logger_.info(concatenated({"Loaded Mandarin G2P (phrases=", std::to_string(dict->phrases().size()),
                               ", singles=", std::to_string(dict->singles().size()),
                               ", jieba=", jiebaHmm ? "true" : "false", ", g2pw=", g2pw ? "on" : "off", ")"}));
    MandarinG2P pipeline(std::move(dict), std::move(jiebaHmm), std::move(g2pw));
    // The pipeline starts with the custom lexicon held at build time; later changes reach it
    // through setMandarinCustomLexicon.
    pipeline.setCustomLexicon(mandarinCustomLexicon_);
    return pipeline;
}

std::shared_ptr<const MandarinJiebaHmm> KokoroAneModelStore::loadJiebaHmm(const fs::path& repository) const {
    const auto folder = downloader::ensureMandarinJiebaHmm(repository, hub_);
    // With no folder from the downloader, HMM segmentation is off without a log line.
    if (!folder) {
        return nullptr;
    }
    try {
        const auto start = platform::sys::wholeFile(*folder / KokoroAneConstants::jiebaHmmStartFile);
        const auto trans = platform::sys::wholeFile(*folder / KokoroAneConstants::jiebaHmmTransFile);
        const auto emit = platform::sys::wholeFile(*folder / KokoroAneConstants::jiebaHmmEmitFile);
        auto tables = MandarinJiebaHmmTables::fromData(start, trans, emit);
        logger_.info("Loaded jieba HMM tables (emit chars=" + std::to_string(tables.emit.size()) + ")");
        return std::make_shared<const MandarinJiebaHmm>(std::move(tables));
    } catch (const std::exception&) {
        logger_.warning("Jieba HMM tables failed to parse (" + currentErrorText() + "); HMM segmentation disabled.");
        return nullptr;
    }
}

std::shared_ptr<const MandarinG2pwModel> KokoroAneModelStore::loadG2pwIfAvailable(const fs::path& repository) const {
    const auto folder = downloader::ensureMandarinG2pw(repository, hub_);
    if (!folder) {
        return nullptr;
    }
    try {
        auto tokenizer = MandarinBertTokenizer::load(*folder / KokoroAneConstants::g2pwVocabFile);
        MandarinPolyphoneCatalog catalog(
            platform::sys::wholeFile(*folder / KokoroAneConstants::g2pwPolyphonicCharsFile));
        platform::ml::ModelConfiguration configuration;
        // The polyphone model always uses CPU and Neural Engine, regardless of computeUnits_.
        configuration.computeUnits = platform::ml::ComputeUnits::cpuAndNeuralEngine;
        auto model = platform::ml::Model::load(*folder / KokoroAneConstants::g2pwModelBundle, configuration);
        return std::make_shared<const MandarinG2pwModel>(std::move(model), std::move(tokenizer), std::move(catalog),
                                                         polyphoneMaxLength);
    } catch (const std::exception&) {
        logger_.info("g2pW load failed (" + currentErrorText() + ") \u2014 Mandarin G2P will run dict-only");
        return nullptr;
    }
}

void KokoroAneModelStore::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    const std::lock_guard lock(mutex_);
    // An existing pipeline gets the new lexicon at once; the stored copy serves pipelines built
    // later, including after cleanup.
    if (mandarinG2P_) {
        mandarinG2P_->setCustomLexicon(lexicon);
    }
    mandarinCustomLexicon_ = std::move(lexicon);
}

void KokoroAneModelStore::cleanup() {
    const std::lock_guard lock(mutex_);
    // The custom lexicon survives, so after the next loadIfNeeded the Mandarin pipeline is rebuilt
    // with it.
    models_.clear();
    voicePacks_.clear();
    vocab_.reset();
    repoDirectory_.reset();
    mandarinG2P_.reset();
}

} // namespace quorl

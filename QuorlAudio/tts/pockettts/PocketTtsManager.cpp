/*
 * Turns each public call into a PocketTtsSynthesizer call on the shared model store. A synthesis
 * first checks the initialised flag under the lock, then resolves the voice name (the request's,
 * else the default), holds a Context::Binding over the store while the synthesizer runs, and
 * passes a request built from the text options and the manager's language. Named voices come
 * through the store's voice cache, while given voice data passes straight through. Sessions are
 * recorded as weak pointers for the destructor, and mutex_ guards only the flag, the default voice
 * and that list, so loads and syntheses run outside it.
 */
#include "QuorlAudio/tts/pockettts/PocketTtsManager.hpp"

#include "QuorlAudio/tts/pockettts/PocketTTSError.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsModelSelection.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsSessionConstruction.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsSynthesisContext.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsVoiceCloner.hpp"
#include "platform/sys/AtomicWrite.hpp"

#include <utility>

namespace quorl {

using PocketTtsSynthesizer::Context::Binding;

// The store is created here but loads nothing until initialize. The language is also kept in the
// manager, so synthesisRequest and buildSession read it without asking the store.
PocketTtsManager::PocketTtsManager(Options options)
    : modelStore_(std::make_shared<PocketTtsModelStore>(PocketTtsModelSelection{.language = options.language,
                                                                                .directory = options.directory,
                                                                                .precision = options.precision,
                                                                                .placement = options.placement})),
      language_(options.language), defaultVoice_(std::move(options.defaultVoice)) {}

// Only sessions some caller still holds lock to a live pointer; entries whose sessions were
// already released are skipped.
PocketTtsManager::~PocketTtsManager() {
    for (const auto& made : sessions_) {
        if (const auto session = made.lock()) {
            session->cancel();
        }
    }
}

bool PocketTtsManager::isAvailable() const {
    const std::lock_guard lock(mutex_);
    return isInitialized_;
}

std::string PocketTtsManager::defaultVoice() const {
    const std::lock_guard lock(mutex_);
    return defaultVoice_;
}

void PocketTtsManager::setDefaultVoice(std::string voice) {
    const std::lock_guard lock(mutex_);
    defaultVoice_ = std::move(voice);
}

// The load runs before mutex_ is taken, so other calls are not blocked during a download. If
// loadIfNeeded throws, the flag keeps its old value.
void PocketTtsManager::initialize() {
    modelStore_->loadIfNeeded();
    {
        const std::lock_guard lock(mutex_);
        isInitialized_ = true;
    }
    logger_.notice("PocketTtsManager initialized");
}

// Only the flag changes; the store and its models stay, and sessions already made are not touched.
void PocketTtsManager::cleanup() {
    const std::lock_guard lock(mutex_);
    isInitialized_ = false;
}

std::vector<std::uint8_t> PocketTtsManager::synthesize(const Request& request) {
    return synthesizeDetailed(request).audio;
}

// The given voice data is used as is, and request.voice is never read.
std::vector<std::uint8_t> PocketTtsManager::synthesize(const Request& request,
                                                       std::shared_ptr<const PocketTtsVoiceData> voiceData) {
    requireInitialized();
    const Binding binding(modelStore_);
    return PocketTtsSynthesizer::synthesize(synthesisRequest(request), std::move(voiceData)).audio;
}

// The voice name is read once here, so a concurrent setDefaultVoice applies to the whole call or
// none of it.
PocketTtsSynthesizer::SynthesisResult PocketTtsManager::synthesizeDetailed(const Request& request) {
    requireInitialized();
    const auto voice = chosenVoice(request);
    const Binding binding(modelStore_);
    return PocketTtsSynthesizer::synthesize(synthesisRequest(request), voice);
}

// The Binding ends when this returns, while the caller consumes the returned stream later.
PocketTtsSynthesizer::FrameStream PocketTtsManager::synthesizeStreaming(const Request& request) {
    requireInitialized();
    const auto voice = chosenVoice(request);
    const Binding binding(modelStore_);
    return PocketTtsSynthesizer::synthesizeStreaming(synthesisRequest(request), voice);
}

PocketTtsSynthesizer::FrameStream
PocketTtsManager::synthesizeStreaming(const Request& request, std::shared_ptr<const PocketTtsVoiceData> voiceData) {
    requireInitialized();
    const Binding binding(modelStore_);
    return PocketTtsSynthesizer::synthesizeStreaming(synthesisRequest(request), std::move(voiceData));
}

// A named voice is turned into data through the store's cache, which fetches a voice it has not
// read yet.
std::shared_ptr<PocketTtsSession> PocketTtsManager::makeSession(const SessionRequest& request) {
    requireInitialized();
    const auto voice = request.voice ? *request.voice : defaultVoice();
    return buildSession(request, modelStore_->voiceData(voice));
}

std::shared_ptr<PocketTtsSession> PocketTtsManager::makeSession(const SessionRequest& request,
                                                                std::shared_ptr<const PocketTtsVoiceData> voiceData) {
    requireInitialized();
    return buildSession(request, std::move(voiceData));
}

// synthesize checks the flag, so an uninitialised manager throws before anything is written.
void PocketTtsManager::synthesizeToFile(const Request& request, const std::filesystem::path& outputURL) {
    const auto audio = synthesize(request);
    platform::sys::writeAtomically(audio, outputURL);
    logger_.notice("Saved synthesized audio to: " + outputURL.filename().string());
}

bool PocketTtsManager::isVoiceCloningAvailable() const { return modelStore_->isMimiEncoderAvailable(); }

// Needs no initialize; the encoder is fetched and loaded through the store on first use.
PocketTtsVoiceData PocketTtsManager::cloneVoice(const std::filesystem::path& from) {
    modelStore_->loadMimiEncoderIfNeeded();
    return modelStore_->cloneVoice(from);
}

PocketTtsVoiceData PocketTtsManager::cloneVoice(std::span<const float> from) {
    modelStore_->loadMimiEncoderIfNeeded();
    return modelStore_->cloneVoice(from);
}

PocketTtsVoiceData PocketTtsManager::cloneVoiceToFile(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
    auto voice = cloneVoice(from);
    PocketTtsVoiceCloner::saveVoice(voice, to);
    return voice;
}

void PocketTtsManager::saveClonedVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& to) {
    PocketTtsVoiceCloner::saveVoice(voice, to);
}

PocketTtsVoiceData PocketTtsManager::loadClonedVoice(const std::filesystem::path& from) {
    return PocketTtsVoiceCloner::loadVoice(from);
}

// Each public synthesis and session call starts here, so the check and its error text live in one
// place.
void PocketTtsManager::requireInitialized() const {
    const std::lock_guard lock(mutex_);
    if (!isInitialized_) {
        throw PocketTTSError::modelNotFound("PocketTTS model not initialized");
    }
}

// Calls defaultVoice(), which takes mutex_ itself; std::mutex is not recursive, so this must not
// run while mutex_ is held.
std::string PocketTtsManager::chosenVoice(const Request& request) const {
    return request.voice ? *request.voice : defaultVoice();
}

// Only sessions take a seed; plain syntheses pass none.
PocketTtsSynthesizer::SynthesisRequest PocketTtsManager::synthesisRequest(const Request& request) const {
    return {.text = request.text,
            .temperature = request.temperature,
            .seed = std::nullopt,
            .maxTokensPerChunk = request.maxTokensPerChunk,
            .language = language_,
            .deEss = request.deEss};
}

// The session is made before mutex_ is taken, so building it blocks no other call. Expired entries
// are pruned on each push so the list does not grow with released sessions. For example, with
// three sessions made and two dropped by their callers, the next push leaves two entries.
std::shared_ptr<PocketTtsSession> PocketTtsManager::buildSession(const SessionRequest& request,
                                                                 std::shared_ptr<const PocketTtsVoiceData> voiceData) {
    const Binding binding(modelStore_);
    auto session = PocketTtsSynthesizer::makeSession(
        std::move(voiceData), {.temperature = request.temperature, .seed = request.seed, .language = language_});
    const std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [](const auto& made) { return made.expired(); });
    sessions_.push_back(session);
    return session;
}

} // namespace quorl

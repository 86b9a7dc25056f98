#include "tests/QuorlAudio/tts/pockettts/PocketTtsScriptedPack.hpp"

#include "QuorlAudio/models/ModelNamesSynthesis.hpp"
#include "platform/core/Task.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsCacheModels.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsFixtures.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsPackWriter.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsStateModel.hpp"
#include "tests/support/MultiArrayValues.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace quorl::PocketTtsSynthesizer {
namespace {

using testsupport::makeArray;
using testsupport::ScriptedKernel;

// The store loads six-layer flow models.
constexpr std::int64_t layers = 6;

// Adds the step's transformer output to every noise value. For example, position 3 with noise
// {0.1, -0.2} gives the latent {3.1, 2.8}.
ScriptedKernel::Outputs flowDecoderOutputs(const ScriptedKernel::Call& call) {
    const auto transformer = valuesOf(call, "transformer_out");
    auto latent = valuesOf(call, "latent_init");
    for (double& value : latent) {
        value += transformer.front();
    }
    return {{"latent", makeArray({1, 32}, latent)}};
}

ScriptedKernel::Outputs mimiOutputs(const ScriptedKernel::Call& call) {
    // `attn0_offset` carries the count of frames decoded so far. All 1920 samples of a frame equal
    // the latent's first value plus that count.
    const double decoded = valuesOf(call, "attn0_offset").front();
    const double first = valuesOf(call, "latent").front();
    // `upsample_partial` is returned unchanged. `var_7` holds the count plus one, the next frame's
    // offset.
    return {{"audio", makeArray({1, 1, 1920}, std::vector<double>(1920, first + decoded))},
            {"upsample_partial", call.inputs.at("upsample_partial")},
            {"var_7", makeArray({1}, {decoded + 1})}};
}

void writeEnglishPack(const std::filesystem::path& english) {
    // Six-layer models, matching `layers`. The constants written below replace or add to what the
    // pack writer produced.
    pocketttspacks::writeLanguagePack(english, layers);
    const auto constants = english / "constants_bin";
    // One row of 1024 floats, all 1.0. This is the start embedding that a cloned voice's
    // conditioning begins with.
    pocketttsfixtures::writeFile(constants / "bos_before_voice.bin",
                                 pocketttsfixtures::floatBytes(std::vector<float>(1024, 1.0F)));
    pocketttsfixtures::writeFile(constants / "text_embed_table.bin",
                                 pocketttsfixtures::floatBytes(std::vector<float>(128 * 1024, 0.25F)));
    // The tokenizer has the word-boundary piece plus one piece for each printable ASCII character
    // from '!' to '~', all scored -1.
    std::vector<std::pair<std::string, float>> pieces{{"\u2581", -1.0F}};
    for (char character = '!'; character <= '~'; ++character) {
        pieces.emplace_back(std::string(1, character), -1.0F);
    }
    pocketttsfixtures::writeFile(constants / "tokenizer.model", pocketttsfixtures::modelBytes(pieces));
    pocketttsfixtures::writeFile(constants / "alba.safetensors",
                                 pocketttsfixtures::safetensorsFile(pocketttsfixtures::voiceTensors(layers, 4)));
}

} // namespace

std::vector<double> valuesOf(const ScriptedKernel::Call& call, const std::string& name) {
    // The input must exist and hold a multi-array: `at` throws on a missing name, and the pointer
    // is dereferenced unchecked.
    return testsupport::valuesOf(*call.inputs.at(name).multiArrayValue());
}

PocketTtsScriptedPackTest::PocketTtsScriptedPackTest(PocketTtsModelPlacement placement)
    : conditioner(pocketttspacks::conditionerKernel,
                  [this](const ScriptedKernel::Call& call) {
                      // The lambda reads `condKeys` when the kernel is called, not when it is
                      // built, so it sees the keys the constructor body fills in later.
                      return pocketttscache::cacheOutputs(call, condKeys, pocketttscache::tokensOf(call));
                  }),
      flowlm(pocketttspacks::flowlmKernel, [this](const ScriptedKernel::Call& call) { return flowlmOutputs(call); }),
      flowDecoder(pocketttspacks::flowDecoderKernel, flowDecoderOutputs),
      mimiDecoder(pocketttspacks::mimiDecoderKernel, mimiOutputs),
      state(pocketttspacks::stateKernel, [this](const ScriptedKernel::Call& call) { return stateOutputs(call); }),
      store(std::make_shared<PocketTtsModelStore>(PocketTtsModelSelection{.language = PocketTtsLanguage::english,
                                                                          .directory = folder / "cache",
                                                                          .precision = PocketTtsPrecision::fp16,
                                                                          .placement = placement})) {
    // The pack is written before `loadIfNeeded` so the store finds every file under its directory.
    writeEnglishPack(english);
    store->loadIfNeeded();
    // Layer keys are read only for the cache placements. On the stateful placement both key sets
    // stay empty.
    if (placement != PocketTtsModelPlacement::aneState) {
        condKeys = store->condStepLayerKeys();
        flowKeys = store->flowLMStepLayerKeys();
    }
}

// Fails the test if a generation still holds a tracked voice 30 seconds after the test body ends,
// since the kernels' scripts capture this fixture.
PocketTtsScriptedPackTest::~PocketTtsScriptedPackTest() { EXPECT_TRUE(tracedGenerationsEnded()); }

std::shared_ptr<const PocketTtsVoiceData> PocketTtsScriptedPackTest::trackedVoice(const std::string& name) {
    // A fresh copy, so no one else holds a reference and its expiry tells exactly when the session
    // using it dropped it.
    auto copy = std::make_shared<const PocketTtsVoiceData>(*store->voiceData(name));
    voices.push_back(copy);
    return copy;
}

bool PocketTtsScriptedPackTest::tracedGenerationsEnded() {
    // One 30-second deadline covers all voices together, not 30 seconds each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const auto& voice : voices) {
        // Polls every 5 ms until this voice expires or the deadline passes.
        while (!voice.expired() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!voice.expired()) {
            // Stops at the first voice still alive after the deadline.
            return false;
        }
    }
    return true;
}

void HoldUntilCancelled::operator()(std::size_t call) {
    // Calls of any other index pass straight through.
    if (call != index_) {
        return;
    }
    // This is reached only once. A second call with the same index would throw, because the
    // promise is already satisfied.
    reaching_.set_value();
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait ends only when the current task's stop token is
    // triggered, that is, when the generation running this call is cancelled.
    never.wait(lock, platform::core::Task::current().stopToken(), [] { return false; });
    // Set only after the cancellation, so `wasReleased` reports whether the held call has actually
    // returned.
    released_ = true;
}

std::vector<std::string> PocketTtsScriptedPackTest::lines(const std::string& category,
                                                          platform::sys::LogType type) const {
    return sink.messages(category, type);
}

ScriptedKernel::Outputs PocketTtsScriptedPackTest::edited(std::size_t index, ScriptedKernel::Outputs outputs) const {
    // Without an `edit` hook the outputs pass through as built.
    if (edit) {
        edit(index, outputs);
    }
    return outputs;
}

ScriptedKernel::Outputs PocketTtsScriptedPackTest::flowlmOutputs(const ScriptedKernel::Call& call) {
    // The gate runs before any output is built, so a held call produces nothing until it is let
    // go.
    if (gate) {
        gate(call.index);
    }
    auto outputs = pocketttscache::cacheOutputs(call, flowKeys, 1);
    // The transformer output is 1024 copies of the step's cache position. The flow decoder adds
    // this to the noise.
    const double position = valuesOf(call, "position0").front();
    outputs.insert_or_assign("transformer_out", makeArray({1, 1, 1024}, std::vector<double>(1024, position)));
    // The end-of-speech logit comes from the `logit` hook. Its default of -10 never ends speech.
    outputs.insert_or_assign("eos_logit", makeArray({1, 1, 1}, {logit(call.index)}));
    return edited(call.index, std::move(outputs));
}

ScriptedKernel::Outputs PocketTtsScriptedPackTest::stateOutputs(const ScriptedKernel::Call& call) {
    // Prefill calls skip the gate, the edit hook and the frame counter, so hook indices count only
    // the stateful frame calls.
    if (call.configuration.functionName == ModelNames::PocketTTS::StateFunction::prefill) {
        return pocketttsstate::prefillOutputs(call, true);
    }
    // A separate counter is kept because the kernel's own call index also counts prefill calls.
    const auto index = frameCalls_++;
    if (gate) {
        gate(index);
    }
    return edited(index, pocketttsstate::generateOutputs(call, logit(index)));
}

} // namespace quorl::PocketTtsSynthesizer

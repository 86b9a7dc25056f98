/*
 * Exercises PocketTtsManager over the scripted English pack, once for the gpu placement and once
 * for aneState, through every way it speaks: whole WAV data, detailed results, frame streams,
 * sessions and files. The manager refuses synthesis until initialize, and after it speaks with a
 * default voice that setDefaultVoice can change. cleanup refuses synthesis again while sessions
 * already made keep working, and a later initialize loads nothing anew. Other tests set fresh
 * noise per synthesis against repeatable seeded sessions, check that destroying the manager stops
 * its sessions and that a file is replaced only on success, and check that cloning fetches the
 * encoder by itself.
 */
#include "QuorlAudio/tts/pockettts/PocketTtsManager.hpp"

#include "QuorlAudio/tts/pockettts/PocketTTSError.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsFixtures.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsPackWriter.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsScriptedPack.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/FileContents.hpp"
#include "tests/support/MultiArrayValues.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorl::PocketTtsSynthesizer {
namespace {

namespace fs = std::filesystem;
using platform::sys::LogType;
using testsupport::errorText;
using testsupport::ScriptedKernel;
using Placement = PocketTtsModelPlacement;

// The not-initialized payload in the "Model ... not found" form; every refused operation gives
// exactly this text.
const std::string notInitialized = "Model PocketTTS model not initialized not found";

// Consumes a frame stream to its end, moving each frame into the result.
std::vector<AudioFrame> drained(FrameStream stream) {
    std::vector<AudioFrame> all;
    for (auto& frame : stream) {
        all.push_back(std::move(frame));
    }
    return all;
}

// Sums the loads recorded by the given kernels, so comparing totals before and after shows whether
// anything was loaded again.
std::size_t loadsOf(const std::vector<const ScriptedKernel*>& kernels) {
    std::size_t count = 0;
    for (const auto* kernel : kernels) {
        count += kernel->loads().size();
    }
    return count;
}

// A manager of its own over the scripted English pack in the cache, as a new user would make one. Every
// chunk ends 5 frames after its first step.
class PocketTtsManagerTest : public PocketTtsScriptedPackTest, public ::testing::WithParamInterface<Placement> {
protected:
    PocketTtsManagerTest() : PocketTtsScriptedPackTest(GetParam()) {
        logit = [](std::size_t) { return 0.0; };
        // Gives the pack a "bob" voice; no "carol" voice is written, which the tests use to make
        // voice lookup fail.
        pocketttsfixtures::writeFile(english / "constants_bin" / "bob.safetensors",
                                     pocketttsfixtures::safetensorsFile(pocketttsfixtures::voiceTensors(6, 2)));
    }

    // The WAV data of n frames.
    static std::size_t wavBytes(std::size_t frames) { return 44 + frames * 1920 * 2; }

    // Made before initialize, so each test chooses when the models load; its placement follows the
    // test parameter.
    std::shared_ptr<PocketTtsManager> manager =
        std::make_shared<PocketTtsManager>(PocketTtsManager::Options{.language = PocketTtsLanguage::english,
                                                                     .directory = folder / "cache",
                                                                     .precision = PocketTtsPrecision::fp16,
                                                                     .placement = GetParam()});
    // Scripts the encoder used for cloning: a 1 x 125 x 1024 conditioning array whose values cycle
    // through index % 97 / 8, so they are not all equal.
    ScriptedKernel mimiEncoder{
        pocketttspacks::mimiEncoderKernel, [](const ScriptedKernel::Call&) {
            std::vector<double> frames(125 * 1024);
            for (std::size_t index = 0; index < frames.size(); ++index) {
                frames[index] = static_cast<double>(index % 97) / 8;
            }
            return ScriptedKernel::Outputs{{"conditioning", testsupport::makeArray({1, 125, 1024}, frames)}};
        }};
};

// Runs each test once for the gpu placement and once for aneState, naming the runs "cache" and
// "state".
INSTANTIATE_TEST_SUITE_P(BothRoads, PocketTtsManagerTest, ::testing::Values(Placement::gpu, Placement::aneState),
                         [](const auto& info) {
                             return std::string(rawValue(info.param) == "gpu" ? "cache" : "state");
                         });

TEST_P(PocketTtsManagerTest, BeforeInitializeNothingIsSpoken) {
    const auto voice = trackedVoice();
    const PocketTtsManager::Request request{.text = "Hi."};
    // All eight ways to speak, including making sessions and writing files, must fail the same way
    // before initialize.
    const std::vector<std::function<void()>> operations{
        [&] { manager->synthesize(request); },
        [&] { manager->synthesize(request, voice); },
        [&] { manager->synthesizeDetailed(request); },
        [&] { manager->synthesizeStreaming(request); },
        [&] { manager->synthesizeStreaming(request, voice); },
        [&] { manager->makeSession({}); },
        [&] { manager->makeSession({}, voice); },
        [&] { manager->synthesizeToFile(request, folder / "out.wav"); },
    };
    for (const auto& operation : operations) {
        EXPECT_EQ(errorText(operation), notInitialized);
    }
    EXPECT_FALSE(manager->isAvailable());
    // A refused file synthesis creates no file, and neither the synthesizer nor the manager logs
    // anything.
    EXPECT_FALSE(fs::exists(folder / "out.wav"));
    EXPECT_TRUE(lines("PocketTtsSynthesizer", LogType::info).empty());
    EXPECT_TRUE(lines("PocketTtsManager", LogType::defaultType).empty());
}

TEST_P(PocketTtsManagerTest, AfterInitializeEveryFormSpeaksWithTheDefaultVoiceOrTheOneSetLater) {
    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_EQ(manager->language(), PocketTtsLanguage::english);
    // Five frames give 44 + 5 * 1920 * 2 = 19244 bytes.
    EXPECT_EQ(manager->synthesize({.text = "Hi."}).size(), wavBytes(5));
    // Naming "bob" in the request gives the same five frames as the default voice.
    EXPECT_EQ(manager->synthesizeDetailed({.text = "Hi.", .voice = "bob"}).frameCount, 5);
    EXPECT_EQ(drained(manager->synthesizeStreaming({.text = "Hi."})).size(), 5U);
    EXPECT_EQ(drained(manager->synthesizeStreaming({.text = "Hi."}, trackedVoice())).size(), 5U);
    manager->synthesizeToFile({.text = "Hi."}, folder / "out.wav");
    EXPECT_EQ(testsupport::fileContents(folder / "out.wav").size(), wavBytes(5));
    const auto session = manager->makeSession({.seed = 5});
    session->enqueue("Hi.");
    session->finish();
    const auto frames = drained(session->frames());
    ASSERT_EQ(frames.size(), 5U);
    // The first utterance enqueued carries index 0.
    EXPECT_EQ(frames.front().utteranceIndex, 0);
    // Only initialize and the file save log at the default level, and the save line names the file
    // without its folder.
    EXPECT_EQ(lines("PocketTtsManager", LogType::defaultType),
              (std::vector<std::string>{"PocketTtsManager initialized", "Saved synthesized audio to: out.wav"}));

    // No "carol" voice exists, so both synthesis and making a session fail naming its prompt.
    // Making a session therefore resolves the voice at once rather than on the first enqueue.
    manager->setDefaultVoice("carol");
    EXPECT_EQ(manager->defaultVoice(), "carol");
    for (const auto& operation : std::vector<std::function<void()>>{[&] { manager->synthesize({.text = "Hi."}); },
                                                                    [&] { manager->makeSession({}); }}) {
        EXPECT_NE(errorText(operation).find("carol voice prompt (english)"), std::string::npos) << errorText(operation);
    }
    // Restoring "bob" makes synthesis work again, so the failed lookups left no lasting state.
    manager->setDefaultVoice("bob");
    EXPECT_EQ(manager->synthesize({.text = "Hi."}).size(), wavBytes(5));
}

TEST_P(PocketTtsManagerTest, SynthesesDrawFreshNoiseWhileASeededSessionRepeats) {
    manager->initialize();
    // Two unseeded syntheses of the same text differ, because each draws new noise.
    EXPECT_NE(manager->synthesize({.text = "Hi."}), manager->synthesize({.text = "Hi."}));
    std::vector<std::vector<AudioFrame>> runs;
    for (int run = 0; run < 2; ++run) {
        // Each run uses a new session with the same seed 11, so every frame's samples repeat from
        // one run to the next.
        const auto session = manager->makeSession({.seed = 11}, trackedVoice());
        session->enqueue("Hi.");
        session->finish();
        runs.push_back(drained(session->frames()));
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t index = 0; index < runs[0].size(); ++index) {
        EXPECT_EQ(runs[0][index].samples, runs[1][index].samples);
    }
}

// A session still held when its manager goes stops there, and the manager waits for its generation to end.
TEST_P(PocketTtsManagerTest, DestroyingTheManagerEndsTheSessionsItMade) {
    manager->initialize();
    // Shared with the gate, which a generation that outlives the test would still call.
    const auto hold = std::make_shared<HoldUntilCancelled>(1);
    // Every gate call goes through the hold, which blocks the generation until that generation is
    // cancelled.
    gate = [hold](std::size_t call) { (*hold)(call); };
    const auto session = manager->makeSession({}, trackedVoice());
    session->enqueue("One two three.");
    // Waits until the generation is blocked in the gate, so the manager is destroyed while
    // generation is still under way.
    hold->waitUntilReached();
    manager.reset();
    // Dropping the last pointer must cancel the blocked generation; otherwise the hold would never
    // be released.
    ASSERT_TRUE(hold->wasReleased()) << "the generation outlived its manager";
    // The session ends with two frames rather than the five of a finished chunk.
    EXPECT_EQ(drained(session->frames()).size(), 2U);
}

TEST_P(PocketTtsManagerTest, CleanupRefusesSynthesisUntilInitializeWhichLoadsNothingAgain) {
    manager->initialize();
    // The encoder is left out, since cleanup and initialize concern only the synthesis models.
    const std::vector<const ScriptedKernel*> kernels{&conditioner, &flowlm, &flowDecoder, &mimiDecoder, &state};
    const auto loads = loadsOf(kernels);
    const auto requests = hub.requests().size();
    const auto session = manager->makeSession({}, trackedVoice());
    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_EQ(errorText([&] { manager->synthesize({.text = "Hi."}); }), notInitialized);
    // The session made before cleanup is not refused by it and still speaks all five frames.
    session->enqueue("Hi.");
    session->finish();
    EXPECT_EQ(drained(session->frames()).size(), 5U);
    // Initializing again reuses the models from the first load, so the load totals and hub
    // requests stay the same.
    manager->initialize();
    EXPECT_EQ(manager->synthesize({.text = "Hi."}).size(), wavBytes(5));
    EXPECT_EQ(loadsOf(kernels), loads);
    EXPECT_EQ(hub.requests().size(), requests);
}

// A failed synthesis leaves the file that was there; a successful one replaces it whole.
TEST_P(PocketTtsManagerTest, SynthesizingToAFileReplacesItOnlyOnSuccess) {
    const auto output = folder / "speech.wav";
    // Existing content that must survive both failures below.
    pocketttsfixtures::writeFile(output, "earlier take");
    EXPECT_EQ(errorText([&] { manager->synthesizeToFile({.text = "Hi."}, output); }), notInitialized);
    manager->initialize();
    // An unknown voice fails after initialize, still without touching the file.
    EXPECT_NE(errorText([&] { manager->synthesizeToFile({.text = "Hi.", .voice = "carol"}, output); }).find("carol"),
              std::string::npos);
    EXPECT_EQ(testsupport::fileContents(output), "earlier take");
    manager->synthesizeToFile({.text = "Hi."}, output);
    EXPECT_EQ(testsupport::fileContents(output).substr(0, 4), "RIFF");
    // Exactly two entries remain in the folder after the write, so the replacement leaves nothing
    // else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

// The encoder is fetched from the hub on first use, with no initialize; a saved clone loads back equal.
TEST_P(PocketTtsManagerTest, VoicesAreClonedWithoutInitializeAndSavedClonesLoadBackEqual) {
    // Publishes only the encoder, at the root of the hub repository.
    pocketttspacks::writeMimiEncoder(folder / "upstream");
    pocketttspacks::publish(hub, folder / "upstream", "");
    // Cloning is reported unavailable until the encoder has been loaded.
    EXPECT_FALSE(manager->isVoiceCloningAvailable());
    const auto clone = manager->cloneVoice(std::vector<float>(48000, 0.1F));
    EXPECT_EQ(clone.promptLength, 25);
    const auto saved = folder / "voices" / "mine.bin";
    fs::create_directories(saved.parent_path());
    // Saving and loading clones are static, so a clone can be stored and read back without any
    // manager.
    PocketTtsManager::saveClonedVoice(clone, saved);
    EXPECT_EQ(PocketTtsManager::loadClonedVoice(saved).audioPrompt, clone.audioPrompt);
    EXPECT_EQ(PocketTtsManager::loadClonedVoice(saved).promptLength, clone.promptLength);
    // Cloning loaded the encoder only; the synthesis models stay unloaded.
    EXPECT_FALSE(manager->isAvailable());

    manager->initialize();
    // The encoder loaded for the clone now counts as available.
    EXPECT_TRUE(manager->isVoiceCloningAvailable());
    const auto cloned = std::make_shared<const PocketTtsVoiceData>(clone);
    // A cloned voice is passed as shared voice data instead of by name.
    EXPECT_EQ(manager->synthesize({.text = "Hi."}, cloned).size(), wavBytes(5));
    // The encoder was loaded once in all, across cloning, initialize and synthesis.
    EXPECT_EQ(mimiEncoder.loads().size(), 1U);
}

} // namespace
} // namespace quorl::PocketTtsSynthesizer

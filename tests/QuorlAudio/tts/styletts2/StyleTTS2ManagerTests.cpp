/*
 * Tests StyleTTS2Manager end to end against scripted kernels for its eight model stages, whose
 * output sizes follow their input shapes. The fixture writes a warm model cache under a HOME
 * inside the test folder, or serves the cache from a loopback hub, and then initializes the
 * manager. It reads back what reached each kernel: spokenIds collects the token ids of every
 * text_encoder call in order, and audioOf builds the audio those chunks should yield. The tests
 * cover the notInitialized error, one-time initialization, falling back from the lexicon to the
 * G2P model, chunking of long text, IPA and raw-id input, unreadable reference audio, and a first
 * run that downloads everything.
 */
#include "QuorlAudio/tts/styletts2/StyleTTS2Manager.hpp"

#include "QuorlAudio/models/ModelNames.hpp"
#include "QuorlAudio/tts/frontend/G2PModel.hpp"
#include "QuorlAudio/tts/styletts2/StyleTTS2Error.hpp"
#include "tests/QuorlAudio/models/HubTest.hpp"
#include "tests/QuorlAudio/tts/frontend/G2PTestModels.hpp"
#include "tests/QuorlAudio/tts/styletts2/StyleTTS2Fixtures.hpp"
#include "tests/support/FileContents.hpp"
#include "tests/support/MultiArrayValues.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScriptedKernel.hpp"
#include "tests/support/SoundFileWriter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
namespace fixtures = styletts2fixtures;
using fixtures::kindAndText;
using platform::ml::ComputeUnits;
using platform::sys::LogType;
using testsupport::makeArray;
using testsupport::ScriptedKernel;
using Call = ScriptedKernel::Call;
using Outputs = ScriptedKernel::Outputs;
using Ids = std::vector<std::int32_t>;
using Lines = std::vector<std::string>;
using Shape = std::vector<std::size_t>;
using Kind = StyleTTS2Error::Kind;

// Hub repository for the lexicon and G2P files in the download test; it must name the repository
// the downloader asks for, since files are served only there.
constexpr const char* kokoroRepository = "ZirazEvavirivi/kokoro-82m-coreml";
// Log category of the manager's own messages; lines() filters the sink by it.
constexpr const char* category = "StyleTTS2Manager";
// Two lower-case words and one case-sensitive entry, so initialize reports "2 lower entries, 1
// case-sensitive entries".
constexpr const char* lexicon =
    R"({"lower": {"hello": ["h", "ə", "l", "O"], "world": ["w", "ɜ", "ɹ", "l", "d"]}, "caseSensitive": {"A": ["A"]}})";

// Builds an array with every element set to value; the element count is the product of the
// dimensions, so {1, 3, 5} gives 15 values and an empty shape gives one.
platform::ml::FeatureValue filledArray(const Shape& shape, double value) {
    std::size_t count = 1;
    for (const auto dimension : shape) {
        count *= dimension;
    }
    return makeArray(shape, std::vector<double>(count, value));
}

// Reads one dimension of a named input from a recorded call; at() throws if the stage was not
// given that input, which fails the test.
std::size_t axis(const Call& call, const std::string& name, std::size_t index) {
    return call.inputs.at(name).multiArrayValue()->shape()[index];
}

// Recovers the token ids a call received by converting each value of its "tokens" array back to
// int32, in array order.
Ids idsOf(const Call& call) {
    Ids ids;
    for (const auto value : testsupport::valuesOf(*call.inputs.at("tokens").multiArrayValue())) {
        ids.push_back(static_cast<std::int32_t>(value));
    }
    return ids;
}

// Eight honest stand-ins sized from their inputs: every token lasts one frame and a chunk of n ids gives n
// samples of the value n, so the audio shows which chunks were spoken in which order.
class StyleTTS2ManagerTest : public testing::HubTest {
protected:
    // Each script sizes its outputs from the incoming shape, so the length set by the token count
    // flows through to decoder_upsample: decoder_pre doubles the asr length and decoder_upsample
    // halves it again.
    StyleTTS2ManagerTest() {
        environment.set("HOME", (folder / "home").string());
        addKernel("text_encoder", [](const Call& call) {
            return Outputs{{"t_en", filledArray({1, 3, axis(call, "tokens", 1)}, 0.5)}};
        });
        addKernel("bert", [](const Call& call) {
            const auto length = axis(call, "tokens", 1);
            return Outputs{{"bert_dur", filledArray({1, length, 2}, 1.0)}, {"d_en", filledArray({1, 4, length}, 1.0)}};
        });
        addKernel("ref_encoder", [](const Call&) { return Outputs{{"ref_s", filledArray({1, 256}, 1.0)}}; });
        addKernel("fused_diffusion_sampler", [](const Call&) {
            return Outputs{{"s_pred", filledArray({1, 256}, 1.0)}};
        });
        addKernel("duration_predictor", [](const Call& call) {
            // Sized by the token axis of d_en, which is the length bert produced from the tokens.
            const auto tokens = axis(call, "d_en", 2);
            return Outputs{{"d", filledArray({1, tokens, 5}, 1.0)}, {"logits", filledArray({1, tokens, 1}, 30.0)}};
        });
        addKernel("fused_f0n_har_source", [](const Call& call) {
            // Outputs scale with the frame axis of en: two f0 and n values per frame, and 300
            // harmonic-source samples per frame.
            const auto frames = axis(call, "en", 2);
            return Outputs{{"f0_pred", filledArray({1, 2 * frames}, 1.0)},
                           {"n_pred", filledArray({1, 2 * frames}, 1.0)},
                           {"source_har", filledArray({1, 1, 300 * frames}, 1.0)}};
        });
        addKernel("decoder_pre", [](const Call& call) {
            return Outputs{{"x_pre", filledArray({1, 512, 2 * axis(call, "asr", 2)}, 1.0)}};
        });
        addKernel("decoder_upsample", [](const Call& call) {
            const auto frames = axis(call, "x_pre", 2) / 2;
            // This produces frames + 50 samples, each equal to frames; every expected result holds
            // exactly n samples of value n for a chunk of n ids, so the tests require the manager
            // to drop the extra 50.
            return Outputs{{"audio", filledArray({1, frames + 50}, static_cast<double>(frames))}};
        });
        // A mono 24 kHz clip of 2400 samples (0.1 s) is the default reference voice; referenceMel
        // turns it into 9 mel frames.
        testsupport::writeSoundFile(clip, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 24000, 1, std::vector<float>(2400, 0.1F));
    }

    void addKernel(const std::string& stage, ScriptedKernel::Script script) {
        // The map is keyed by stage, and emplace does not overwrite, so a second addKernel for the
        // same stage keeps the first script.
        kernels.emplace(stage, ScriptedKernel(fixtures::kernelOf(stage), std::move(script)));
    }

    // Every file initialize needs, already in the cache.
    void warmCache(const std::string& lexiconText = lexicon) {
        // Writes the default bundles and every token bucket (64, 128, 256), so no synthesis in
        // these tests needs the hub.
        fixtures::writeBundles(root / "styletts2", ModelNames::StyleTTS2::requiredModels());
        for (const auto size : {64, 128, 256}) {
            fixtures::writeBundles(root / "styletts2", ModelNames::StyleTTS2::bucketModels(size));
        }
        for (const auto& name : ModelNames::G2P::requiredModels()) {
            // Empty directories carry the G2P asset names; their presence is enough for initialize
            // not to fetch them, as the empty request lists show.
            fs::create_directories(root / "kokoro" / name);
        }
        // A malformed lexiconText is how the corrupt-lexicon test reaches the fallback path.
        std::ofstream(root / "kokoro" / "us_lexicon_cache.json") << lexiconText;
    }

    StyleTTS2Manager& initialized() {
        // Without the warm cache, initialize would need the hub, which serves nothing in most of
        // these tests.
        warmCache();
        manager.initialize();
        return manager;
    }

    std::vector<Ids> spokenIds() const {
        std::vector<Ids> spoken;
        // One entry per text_encoder call in call order, which is one per spoken chunk.
        for (const auto& call : kernels.at("text_encoder").calls()) {
            spoken.push_back(idsOf(call));
        }
        return spoken;
    }

    // n samples of the value n for each chunk of n ids, in order.
    std::vector<float> audioOf(const std::vector<Ids>& chunks) const {
        std::vector<float> audio;
        for (const auto& ids : chunks) {
            audio.insert(audio.end(), ids.size(), static_cast<float>(ids.size()));
        }
        return audio;
    }

    Lines lines(LogType type) const { return sink.messages(category, type); }

    // Matches the HOME set in the constructor; the manager's cache and the download test's file
    // checks live here.
    const fs::path root = folder / "home" / ".cache" / "quorlaudio" / "Models";
    const fs::path clip = folder / "voice.wav";
    // The scripted kernels never read these values; they only need to be passed through.
    const StyleTTS2Manager::Style style{.alpha = 0.3F, .beta = 0.7F, .noiseSeed = 11};
    testsupport::RecordingLogSink sink;
    std::map<std::string, ScriptedKernel> kernels;
    G2PTestModels models;
    // Built with cpuOnly, so the ready line after initialize names cpuOnly.
    StyleTTS2Manager manager{
        {.computeUnits = ComputeUnits::cpuOnly, .g2pModel = std::make_shared<G2PModel>(models.cache.environment())}};
};

TEST_F(StyleTTS2ManagerTest, EverySynthesisBeforeInitializeFailsAndCleanupDoesNothing) {
    const Ids ids{0, 50};
    const StyleTTS2Manager::ReferenceMel mel{std::vector<float>(80, 0.0F), 1};
    const std::map<std::string, std::function<void()>> operations{
        {"text", [&] { manager.synthesize("hello", clip, style); }},
        {"ipa", [&] { manager.synthesizeIPA("h\u0259", clip, style); }},
        {"ids with clip", [&] { manager.synthesize(ids, clip, style); }},
        {"ids with mel", [&] { manager.synthesize(ids, mel, style); }},
        {"reference mel", [&] { manager.referenceMel(clip); }},
    };
    // Cleanup before any initialize must be harmless: it logs nothing and sends no hub request.
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    for (const auto& [name, operation] : operations) {
        // Every entry point, referenceMel included, reports the same notInitialized text.
        EXPECT_EQ(kindAndText(operation, Kind::notInitialized),
                  "StyleTTS2 manager has not been initialized. Call initialize() first.")
            << name;
    }
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(StyleTTS2ManagerTest, InitializesOnceAndCleanupDropsEverything) {
    initialized();
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(lines(LogType::info),
              (Lines{"StyleTTS2 phonemizer mirrors Kokoro: Misaki lexicon-cache lookup first, BART G2P CoreML for OOV. "
                     "Pass IPA directly via synthesize(ipa:...) when you have a higher-quality phonemizer.",
                     "Loaded Misaki lexicon cache: 2 lower entries, 1 case-sensitive entries",
                     "StyleTTS2 ready (compute units: cpuOnly)"}));
    const auto logged = sink.messages().size();
    // A second initialize on a ready manager is a no-op: no new log lines and no hub requests.
    manager.initialize();
    EXPECT_EQ(sink.messages().size(), logged);
    EXPECT_TRUE(hub.requests().empty());

    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(kindAndText([&] { manager.synthesize("hello", clip, style); }, Kind::notInitialized),
              "StyleTTS2 manager has not been initialized. Call initialize() first.");
}

TEST_F(StyleTTS2ManagerTest, CorruptLexiconLeavesTheModelToReadWords) {
    // Truncated JSON makes the lexicon load fail, yet initialize still succeeds and logs one error
    // naming the G2P-only fallback.
    warmCache("{\"lower\": [");
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    const auto warnings = lines(LogType::error);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_TRUE(warnings.front().starts_with("Lexicon cache load failed ("));
    EXPECT_TRUE(warnings.front().ends_with("); falling back to G2P-only path"));

    manager.synthesize("hello", clip, style);
    // Without a lexicon, "hello" goes through the G2P encoder exactly once.
    EXPECT_EQ(models.encoder.calls().size(), 1U);
    EXPECT_EQ(spokenIds(), (std::vector<Ids>{{0, 50, 51, 54, 54, 57, 135}}));
}

TEST_F(StyleTTS2ManagerTest, LongPhonemesAreSpokenChunkByChunkAndConcatenated) {
    initialized();
    std::string text;
    // Sixty words give 2 + 300 + 58 = 360 ids in total, more than the 256 of the largest bucket,
    // so the text must be split.
    for (int word = 0; word < 60; ++word) {
        text += "hello ";
    }
    const auto audio = manager.synthesize(text, clip, style);
    const auto spoken = spokenIds();
    ASSERT_EQ(spoken.size(), 2U);
    for (const auto& ids : spoken) {
        EXPECT_EQ(ids.front(), 0);
        // Each chunk keeps the leading 0 and fits a bucket.
        EXPECT_LE(ids.size(), 256U);
    }
    EXPECT_EQ(spoken[0].size() + spoken[1].size(), 2U + 60U * 5U + 58U);
    // The audio is chunk one's samples followed by chunk two's, in spoken order.
    EXPECT_EQ(audio, audioOf(spoken));
}

TEST_F(StyleTTS2ManagerTest, SingleChunkTextsAreSpokenWhole) {
    initialized();
    // Whitespace-only text still speaks one chunk that holds only the leading 0.
    manager.synthesize(" \n ", clip, style);
    manager.synthesize("Hello, world.", clip, style);
    EXPECT_EQ(spokenIds(), (std::vector<Ids>{{0}, {0, 50, 83, 54, 57, 135, 16, 3, 16, 65, 87, 123, 54, 46, 16, 4}}));
}

TEST_F(StyleTTS2ManagerTest, WhiteSpaceAroundTheOnlyChunkIsNotSpoken) {
    std::string spaces;
    for (int space = 0; space < 300; ++space) {
        spaces += R"(, " ")";
    }
    // The lexicon maps "hum" to two phonemes followed by 300 spaces, which untrimmed would exceed
    // 256 ids; the spaces are dropped, so only {0, 50, 83} is spoken, giving 3 samples of 3.0.
    warmCache(R"({"lower": {"hum": ["h", "ə")" + spaces + R"(]}, "caseSensitive": {}})");
    manager.initialize();
    EXPECT_EQ(manager.synthesize("hum", clip, style), std::vector<float>(3, 3.0F));
    EXPECT_EQ(spokenIds(), (std::vector<Ids>{{0, 50, 83}}));
}

TEST_F(StyleTTS2ManagerTest, IpaIsNotChunkedAndMustFitTheLargestBucket) {
    initialized();
    // IPA gets one id per character plus one, so 255 characters make 256 ids, the largest bucket,
    // and 256 samples; 256 characters make 257 ids and fail instead of being chunked.
    EXPECT_EQ(manager.synthesizeIPA(std::string(255, 'a'), clip, style).size(), 256U);
    EXPECT_EQ(kindAndText([&] { manager.synthesizeIPA(std::string(256, 'a'), clip, style); }, Kind::noBucketAvailable),
              "No StyleTTS2 token-axis bucket fits 257 tokens (max bucket = 256).");
}

TEST_F(StyleTTS2ManagerTest, TokenIdsAreSpokenAsGivenWithAClipOrItsMel) {
    initialized();
    const Ids ids{50, 83};
    // Raw ids are spoken exactly as given, with no leading 0 added.
    EXPECT_EQ(manager.synthesize(ids, clip, style), audioOf({ids}));
    const auto mel = manager.referenceMel(clip);
    EXPECT_EQ(mel.frames, 9);
    EXPECT_EQ(mel.mel.size(), 80U * 9U);
    // The mel computed from the clip must give the same audio as the clip itself.
    EXPECT_EQ(manager.synthesize(ids, mel, style), audioOf({ids}));
    EXPECT_EQ(spokenIds(), (std::vector<Ids>{ids, ids}));
}

TEST_F(StyleTTS2ManagerTest, UnreadableClipIsUnsupportedReferenceAudio) {
    initialized();
    const auto notAudio = folder / "notes.wav";
    std::ofstream(notAudio) << "not audio at all";
    // Both a file that is not audio and a path that does not exist must fail with a non-empty
    // reason after the prefix.
    for (const auto& path : {notAudio, folder / "missing.wav"}) {
        const auto text =
            kindAndText([&] { manager.synthesize("hello", path, style); }, Kind::unsupportedReferenceAudio);
        EXPECT_TRUE(text.starts_with("StyleTTS2 reference audio could not be loaded: ")) << text;
        EXPECT_GT(text.size(), std::string("StyleTTS2 reference audio could not be loaded: ").size()) << text;
    }
    // The reference audio is read before any text is encoded, so the text encoder never runs.
    EXPECT_TRUE(kernels.at("text_encoder").calls().empty());
}

// A new user's first run: nothing cached, everything fetched from the hub, then two sentences in the voice of a
// stereo 16 kHz clip.
TEST_F(StyleTTS2ManagerTest, DownloadsEverythingAndSpeaksTwoSentences) {
    // Only the default bundles are served; the 28 ids spoken below are within the counts the
    // default models take (up to 57, per the model store tests), so no bucket is fetched.
    for (const auto& name : ModelNames::StyleTTS2::requiredModels()) {
        fixtures::serveBundle(hub, fixtures::hubModelFolder, name);
    }
    // Every file of the test G2P models is served under the same relative path in the Kokoro
    // repository.
    for (const auto& entry : fs::recursive_directory_iterator(models.cache.modelFolder())) {
        if (entry.is_regular_file()) {
            hub.putFile(kokoroRepository, fs::relative(entry.path(), models.cache.modelFolder()).generic_string(),
                        testsupport::fileContents(entry.path()));
        }
    }
    hub.putFile(kokoroRepository, "us_lexicon_cache.json", lexicon);
    const auto stereo = folder / "stereo.wav";
    // A stereo 16 kHz clip, unlike the mono 24 kHz default, must still be accepted as reference
    // audio.
    testsupport::writeSoundFile(stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 2, std::vector<float>(3200, 0.2F));
    // Its environment returns no value for any variable, so nothing here points it at the test
    // model folder.
    auto userG2P = std::make_shared<G2PModel>(
        G2PModelEnvironment{.variable = [](const std::string&) { return std::optional<std::string>(); }});

    const auto created =
        StyleTTS2Manager::downloadAndCreate({.computeUnits = ComputeUnits::cpuAndGPU, .g2pModel = userG2P});
    // Both sentences fit one chunk, so a single text_encoder call receives all 28 ids.
    const auto audio = created->synthesize("Hello world. Hello code!", stereo, StyleTTS2Manager::Style{});

    const Ids expected{0,  50, 83, 54, 57, 135, 16, 65, 87, 123, 54, 46, 16, 4,
                       16, 50, 83, 54, 57, 135, 16, 53, 57, 135, 46, 51, 16, 5};
    EXPECT_EQ(spokenIds(), std::vector<Ids>{expected});
    EXPECT_EQ(audio, audioOf({expected}));
    EXPECT_GE(axis(kernels.at("ref_encoder").calls().back(), "mel", 3), 8U);
    // After the run, the fetched bundles and lexicon sit in the HOME cache, and the log ends with
    // the requested compute units.
    EXPECT_TRUE(fs::exists(root / "styletts2" / "decoder_upsample_fp16.mlmodelc" / "model.json"));
    EXPECT_TRUE(fs::exists(root / "kokoro" / "us_lexicon_cache.json"));
    EXPECT_EQ(lines(LogType::info).back(), "StyleTTS2 ready (compute units: cpuAndGPU)");
}

} // namespace
} // namespace quorl

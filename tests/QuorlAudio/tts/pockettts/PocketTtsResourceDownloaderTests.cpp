/*
 * Tests the PocketTTS resource downloader against a loopback hub, checking what it puts on disk,
 * which paths it asks the hub for, and what it logs. Each test uses the fixture's `ensure` helper
 * or calls `ensureModels`, `ensureVoice` or `ensureMimiEncoder` directly. Those calls go through a
 * `ModelHub` that is built on the fixture's session and sleeper. Results are checked three ways:
 * on the filesystem, in `hub.requests()` (every request in arrival order), and in the info and
 * error lines that the recording sink kept under the "PocketTtsResourceDownloader" category.
 */
#include "QuorlAudio/models/AssetDownloader.hpp"
#include "QuorlAudio/models/ModelHub.hpp"
#include "QuorlAudio/tts/pockettts/PocketTTSError.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsLoadError.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsResourceDownloader.hpp"
#include "tests/QuorlAudio/models/HubTest.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsFixtures.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsPackWriter.hpp"
#include "tests/support/ErrorText.hpp"
#include "tests/support/FileContents.hpp"
#include "tests/support/RecordingLogSink.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorl {
namespace {

namespace fs = std::filesystem;
namespace downloader = PocketTtsResourceDownloader;
using platform::sys::LogType;
using pocketttspacks::repository;
using testsupport::errorText;
using testsupport::fileContents;
using testsupport::LoopbackHub;
using Lines = std::vector<std::string>;

class PocketTtsResourceDownloaderTest : public testing::HubTest {
protected:
    // HOME points into the test folder, so a selection with no directory resolves its cache under
    // `folder / "home"` rather than the real user's home.
    PocketTtsResourceDownloaderTest() { environment.set("HOME", (folder / "home").string()); }

    // The whole language pack on the hub, with files the downloader must leave there.
    void serveEnglishPack() {
        // The pack is built locally first and then published under the "v2.1/english/" prefix,
        // which is where `ensureModels` looks for English.
        pocketttspacks::writeLanguagePack(folder / "upstream");
        pocketttspacks::publish(hub, folder / "upstream", "v2.1/english/");
        for (const char* unwanted :
             {"verify.wav", "flowlm_step.mlpackage/Data/weights.bin", "constants/x.bin", ".DS_Store"}) {
            // These four extra files have the content "unwanted". The first test checks that none
            // of them reaches the disk and that no path the downloader requests names them.
            hub.putFile(repository, std::string("v2.1/english/") + unwanted, "unwanted");
        }
    }

    // The empty second argument is passed through unchanged. The result is the directory the pack
    // was found in or downloaded to.
    fs::path ensure(PocketTtsPrecision precision, PocketTtsModelPlacement placement) {
        return downloader::ensureModels(
            {.language = PocketTtsLanguage::english, .directory = base, .precision = precision, .placement = placement},
            {}, modelHub);
    }

    std::vector<std::string> requestedPaths() const {
        // Every request the hub has received since the fixture was built, in order. Repeated
        // downloads therefore show up as repeated paths.
        std::vector<std::string> paths;
        for (const auto& request : hub.requests()) {
            paths.push_back(request.path);
        }
        return paths;
    }

    // Only lines logged under the downloader's category and of the given type, in the order they
    // were logged.
    Lines lines(LogType type) const { return sink.messages("PocketTtsResourceDownloader", type); }

    const fs::path base = folder / "cache";
    // The on-disk layout the downloader is expected to produce below `base`:
    // Models/pocket-tts/<version>/<language>.
    const fs::path english = base / "Models" / "pocket-tts" / "v2.1" / "english";
    // The hub-side path of the start embedding, used both to make the hub fail it and to count
    // requests for it.
    const std::string bosPath = LoopbackHub::filePath(repository, "v2.1/english/constants_bin/bos_before_voice.bin");
    testsupport::RecordingLogSink sink;
    ModelHub modelHub{{.session = session, .sleeper = &sleeper}};
};

TEST_F(PocketTtsResourceDownloaderTest, AFreshDownloadKeepsOnlyThePrecisionsStepModelAndSkipsUnwantedFiles) {
    struct Case {
        PocketTtsPrecision precision;
        const char* kept;
        const char* removed;
    };
    // int8 must keep `flowlm_stepv2.mlmodelc` and drop `flowlm_step.mlmodelc`; fp16 does the
    // reverse.
    for (const Case& c : {Case{PocketTtsPrecision::int8, "flowlm_stepv2.mlmodelc", "flowlm_step.mlmodelc"},
                          Case{PocketTtsPrecision::fp16, "flowlm_step.mlmodelc", "flowlm_stepv2.mlmodelc"}}) {
        SCOPED_TRACE(c.kept);
        serveEnglishPack();
        // The pack is served again and the cache wiped on every pass, so each case is a fresh
        // download and does not reuse the previous case's files.
        fs::remove_all(base);

        EXPECT_EQ(ensure(c.precision, PocketTtsModelPlacement::gpu), english);

        EXPECT_TRUE(fs::exists(english / c.kept / "coremldata.bin"));
        EXPECT_FALSE(fs::exists(english / c.removed));
        EXPECT_TRUE(fs::exists(english / "constants_bin" / "bos_emb.bin"));
        for (const char* unwanted : {"verify.wav", "flowlm_step.mlpackage", "constants", ".DS_Store"}) {
            EXPECT_FALSE(fs::exists(english / unwanted)) << unwanted;
        }
        // The last info line names the variant that was deleted. That shows the other precision's
        // step model did land on disk before being removed.
        EXPECT_EQ(lines(LogType::info).back(), std::string("Removed unused PocketTTS variant on disk: ") + c.removed);
    }
    // This covers the requests of both cases. None may name an unwanted file, an .mlpackage, or
    // the `constants/` folder (as opposed to `constants_bin/`).
    for (const auto& path : requestedPaths()) {
        EXPECT_EQ(path.find("verify.wav"), std::string::npos) << path;
        EXPECT_EQ(path.find(".mlpackage"), std::string::npos) << path;
        EXPECT_EQ(path.find("/constants/"), std::string::npos) << path;
    }
    // The first info line comes from the first case, the int8 one.
    EXPECT_EQ(lines(LogType::info).front(),
              "Downloading PocketTTS english (int8) language pack from HuggingFace (v2.1/english)...");
}

TEST_F(PocketTtsResourceDownloaderTest, AStatefulPackWithoutItsStateModelIsRefused) {
    // The upstream set holds only what fp16 on the gpu placement needs, so it has no
    // `pocket_state.mlmodelc`.
    pocketttspacks::writeRequiredSet(folder / "upstream", PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    pocketttspacks::publish(hub, folder / "upstream", "v2.1/english/");

    try {
        ensure(PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState);
        ADD_FAILURE() << "nothing thrown";
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
        // The payload tells the user where to install the stateful artifact by hand: the English
        // pack directory.
        EXPECT_EQ(error.payload(), "pocket_state.mlmodelc is required for the `.aneState` placement but is not "
                                   "published upstream. Install the multifunction artifact "
                                   "(pocket_flowlm_mf_state.mlmodelc) at " +
                                       (english / "pocket_state.mlmodelc").string() + ".");
    }
}

TEST_F(PocketTtsResourceDownloaderTest, ACachedPackAsksTheHubOnlyForTheMissingBosBeforeVoice) {
    struct Case {
        const char* name;
        LoopbackHub::Fault answer;
        std::string warning;
    };
    // Both expected warnings end with this sentence. It states that a missing start embedding
    // harms only cloned voices.
    const std::string warningEnd = ". Cloned-voice v1 prefill will fail until this file is available; shipped "
                                   "snapshot voices are unaffected.";
    const std::vector<Case> cases{
        {"missing upstream", LoopbackHub::Fault::answer(404),
         "Failed to backfill bos_before_voice.bin for english: Unexpected response (status 404) while downloading "
         "bos_before_voice.bin (english)" +
             warningEnd},
        {"an error page with status 200", LoopbackHub::Fault::answer(200, "<html>Moved</html>"),
         "Failed to backfill bos_before_voice.bin for english: Download failed: bos_before_voice.bin (english) has 18 "
         "bytes instead of 4096" +
             warningEnd},
    };
    // The pack is written straight into the cache without `bos_before_voice.bin`, so each `ensure`
    // counts as a cache hit that still lacks that one file.
    pocketttspacks::writeRequiredSet(english, PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes the hub answer the start-embedding path with its fault. The second fault
        // answers status 200 with an 18-byte HTML body, which fails the 4096-byte size check
        // instead of the status check.
        hub.failPath(bosPath, c.answer);
        const auto before = hub.requests().size();

        EXPECT_EQ(ensure(PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu), english);

        // Exactly one request per call: the backfill attempt. The rest of the pack is never
        // fetched again.
        EXPECT_EQ(hub.requests().size(), before + 1);
        EXPECT_EQ(lines(LogType::error).back(), c.warning);
        // A failed backfill is logged as an error, yet `ensure` still returns the pack and leaves
        // no partial file behind.
        EXPECT_FALSE(fs::exists(english / "constants_bin" / "bos_before_voice.bin"));
    }

    // Now the hub has a valid 4096-byte file. The first call below backfills it, and the second
    // finds it on disk and makes no request.
    hub.putFile(repository, "v2.1/english/constants_bin/bos_before_voice.bin", std::string(4096, 'b'));
    ensure(PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu);
    ensure(PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu);

    EXPECT_EQ(fileContents(english / "constants_bin" / "bos_before_voice.bin"), std::string(4096, 'b'));
    // Three requests in total: the two failed attempts and the one successful backfill.
    EXPECT_EQ(requestedPaths(), (Lines{bosPath, bosPath, bosPath}));
    EXPECT_EQ(lines(LogType::info),
              (Lines{"PocketTTS english (int8) models found in cache",
                     "Backfilling bos_before_voice.bin for cached english pack...",
                     "PocketTTS english (int8) models found in cache",
                     "Backfilling bos_before_voice.bin for cached english pack...",
                     "PocketTTS english (int8) models found in cache",
                     "Backfilling bos_before_voice.bin for cached english pack...",
                     "Wrote bos_before_voice.bin (4096 bytes)", "PocketTTS english (int8) models found in cache"}));
}

TEST_F(PocketTtsResourceDownloaderTest, WithoutADirectoryThePackLiesInTheSynthesisCache) {
    // With no directory, the pack is looked up under HOME's `.cache/quorlaudio`, with the same
    // Models/pocket-tts/v2.1 layout and the `german_24l` folder.
    const auto cached = folder / "home" / ".cache" / "quorlaudio" / "Models" / "pocket-tts" / "v2.1" / "german_24l";
    pocketttspacks::writeRequiredSet(cached, PocketTtsPrecision::fp16, PocketTtsModelPlacement::ane);
    // The start embedding is written too, so nothing needs backfilling and the hub must not be
    // asked at all.
    pocketttsfixtures::writeFile(cached / "constants_bin" / "bos_before_voice.bin", std::string(4096, 'b'));

    EXPECT_EQ(downloader::ensureModels({.language = PocketTtsLanguage::german24L,
                                        .directory = std::nullopt,
                                        .precision = PocketTtsPrecision::fp16,
                                        .placement = PocketTtsModelPlacement::ane},
                                       {}, modelHub),
              cached);
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(PocketTtsResourceDownloaderTest, VoicesAreFetchedOnceAndABrokenOneIsNotKept) {
    const auto voice = english / "constants_bin" / "alba.safetensors";
    const auto voicePath = LoopbackHub::filePath(repository, "v2.1/english/constants_bin/alba.safetensors");
    fs::create_directories(voice.parent_path());
    // A 1500-byte file of 'x' is served as the voice. It downloads but cannot be loaded.
    hub.putFile(repository, "v2.1/english/constants_bin/alba.safetensors", std::string(1500, 'x'));

    // The name "al-ba!" is logged as 'alba' and fetched as `alba.safetensors`, so only its letters
    // count toward the file name. The load error propagates, and the broken file is deleted rather
    // than cached.
    EXPECT_THROW(downloader::ensureVoice("al-ba!", PocketTtsLanguage::english, english, modelHub),
                 PocketTtsConstantsLoader::LoadError);
    EXPECT_FALSE(fs::exists(voice));
    // 1500 bytes are reported as "1 KB".
    EXPECT_EQ(lines(LogType::info),
              (Lines{"Downloading voice 'alba' for english from HuggingFace (alba.safetensors)...",
                     "Downloaded voice 'alba' (1 KB)"}));

    // Now a well-formed voice is served. The first call below downloads it and the second loads it
    // from disk.
    hub.putFile(repository, "v2.1/english/constants_bin/alba.safetensors", pocketttspacks::voiceFile());
    EXPECT_EQ(
        downloader::ensureVoice("alba", PocketTtsLanguage::english, english, modelHub).cacheSnapshot->layers.size(),
        6u);
    EXPECT_EQ(downloader::ensureVoice("alba", PocketTtsLanguage::english, english, modelHub).cacheSnapshot->cacheSeqLen,
              4);
    // Two requests for the voice: the broken download and the good one. The second successful call
    // made none.
    EXPECT_EQ(hub.requestsFor(voicePath).size(), 2u);
}

TEST_F(PocketTtsResourceDownloaderTest, AVoiceTheHubLacksOrANameWithoutLettersFails) {
    try {
        downloader::ensureVoice("nobody", PocketTtsLanguage::english, english, modelHub);
        ADD_FAILURE() << "nothing thrown";
    } catch (const AssetDownloader::Error& error) {
        // A voice the hub lacks surfaces as the asset downloader's error with the hub's status and
        // a description naming the voice and language.
        EXPECT_EQ(error.statusCode(), 404);
        EXPECT_EQ(error.description(), "nobody voice prompt (english)");
    }
    // A name with no letters is refused before any request is made.
    EXPECT_EQ(errorText([&] { downloader::ensureVoice("./-", PocketTtsLanguage::english, english, modelHub); }),
              "Processing failed: Invalid voice name: ./-");
    // Only the "nobody" request reached the hub.
    EXPECT_EQ(hub.requests().size(), 1u);
}

TEST_F(PocketTtsResourceDownloaderTest, TheMimiEncoderIsFetchedOnceBesideTheLanguagePacks) {
    pocketttspacks::writeMimiEncoder(folder / "upstream");
    // The encoder is published at the repository root (empty prefix), not under a version or
    // language folder.
    pocketttspacks::publish(hub, folder / "upstream", "");
    // The encoder lands beside the version folders, directly under Models/pocket-tts.
    const auto encoder = base / "Models" / "pocket-tts" / "mimi_encoderv2.mlmodelc";

    EXPECT_EQ(downloader::ensureMimiEncoder(base, modelHub), encoder);
    EXPECT_TRUE(fs::exists(encoder / "model.json"));
    const auto requests = hub.requests().size();

    EXPECT_EQ(downloader::ensureMimiEncoder(base, modelHub), encoder);
    // The second call finds the encoder cached and adds no request.
    EXPECT_EQ(hub.requests().size(), requests);
    EXPECT_EQ(lines(LogType::info),
              (Lines{"Downloading Mimi encoder for voice cloning...", "Mimi encoder found in cache"}));
}

} // namespace
} // namespace quorl
